// The options of a download to the simulated board: --sim and its settings. They are only read
// here; the simulation itself is set up by SimPortBackend.
#pragma once

#include "base/option_words.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

struct SimOptions {
    bool enabled = false;        // --sim
    bool settings_given = false; // some --sim-* option was given
    unsigned bus_width = 32;     // --sim-bus=16|32
    std::string flash_out;       // --sim-flash=OUT, empty for none
    std::string flash_in;        // --sim-flash-in=IN, empty for a FLASH as it leaves the factory
    std::string faults;          // --sim-fault=LIST, checked when the simulation is set up
    // --sim-run=SECONDS: after a successful download, reset the board in its normal boot and run
    // the programmed image this long (simulated time); 0 for no run.
    double run_seconds = 0;
    std::string lamps_out; // --sim-lamps=FILE: the run's lamp rows go there, not to stdout
    std::string uart_out;  // --sim-uart-out=FILE: what the program sends goes there
    // --sim-timing=MODE, checked when the simulation is set up
    std::string flash_timing;
    // --sim-port-access=NS|fast|slow
    uint32_t port_access_ns = 1000;
    std::string core_clock; // --sim-cpu-clock=MHZ|slow, checked when the simulation is set up
    bool shortcuts = true;  // false: --sim-no-shortcuts
};

// True when the current word is one of the simulation's options and was taken (with its value,
// in either spelling), false when it is none of them; the reason when its value cannot be used.
Result<bool> take_sim_option(OptionWords& words, SimOptions& sim);

// Checks the options together once the whole line has been read; the reason when they clash.
std::optional<std::string> check_sim_options(const SimOptions& sim);

// Text shown for --help after the other options.
extern const char* const download_sim_option_help;
