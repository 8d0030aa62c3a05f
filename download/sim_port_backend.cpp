#include "download/sim_port_backend.h"
#include "download/sim_port_factory.h"

#include "download/sim_summary.h"

#include "board/flash_dump.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t FLASH_BYTES = boardsim::FLASH_BANKS * boardsim::FlashBank::BYTES;

// The FLASH contents for power-up: at most 16 MiB.
Result<std::vector<uint8_t>> read_flash_contents(const std::string& name) {
    std::unique_ptr<FILE, SimPortBackend::FileCloser> file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        return Failure{"Cannot read the FLASH contents from '" + name +
                       "': " + std::strerror(errno) + "."};
    }
    // One byte more than fits tells a file that is too large.
    std::vector<uint8_t> contents(FLASH_BYTES + 1);
    contents.resize(std::fread(contents.data(), 1, contents.size(), file.get()));
    if (std::ferror(file.get())) {
        return Failure{"Cannot read the FLASH contents from '" + name +
                       "': " + std::strerror(errno) + "."};
    }
    if (contents.size() > FLASH_BYTES) {
        return Failure{"'" + name + "' is larger than the board's 16 MiB of FLASH."};
    }
    return contents;
}

} // namespace

std::optional<std::string> SimPortBackend::prepare(uint16_t base) {
    const Result<boardsim::FaultPlan> faults = boardsim::parse_fault_list(options_.faults);
    if (!faults) {
        return "Cannot use --sim-fault: " + faults.reason() + ". See 'download --help'.";
    }
    boardsim::SimConfig config;
    if (!options_.flash_in.empty()) {
        Result<std::vector<uint8_t>> contents = read_flash_contents(options_.flash_in);
        if (!contents) {
            return contents.reason();
        }
        config.flash_contents = std::move(*contents);
    }
    // Opened now, so a file that cannot be written is reported before anything happens. The
    // FLASH contents were read first: the two may be the same file.
    if (!options_.flash_out.empty()) {
        flash_out_.reset(std::fopen(options_.flash_out.c_str(), "wb"));
        if (!flash_out_) {
            return "Cannot write the FLASH contents to '" + options_.flash_out +
                   "': " + std::strerror(errno) + ".";
        }
    }
    config.board.bus_width_pins =
        options_.bus_width == 16 ? boardsim::BUS_PINS_16 : boardsim::BUS_PINS_32;
    config.faults = *faults;
    config.uart_base = base;
    Result<std::unique_ptr<boardsim::SimSession>> session = boardsim::SimSession::create(config);
    if (!session) {
        return "Cannot set up the simulated board: " + session.reason() + ".";
    }
    session_ = std::move(*session);
    session_->set_stop_handler([this](const std::string& reason) { stopped(reason); });
    return std::nullopt;
}

Result<PortIo*> SimPortBackend::open(uint16_t) {
    started_ = std::chrono::steady_clock::now();
    return session_.get();
}

// The summary, then the FLASH file: also after a stop, which the summary explains.
void SimPortBackend::finish(const PortStop*) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fputs(sim_summary(*session_, wall).c_str(), stderr);
    if (!flash_out_) {
        return;
    }
    bool written = boardsim::write_flash_contents(session_->board(), flash_out_.get());
    written = std::fclose(flash_out_.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "Cannot write the FLASH contents to '%s': %s.\n",
                     options_.flash_out.c_str(), std::strerror(errno));
    }
}

void SimPortBackend::stopped(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nThe simulated download was stopped: %s.\n", reason.c_str());
    throw PortStop(reason);
}

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions& options) {
    return std::make_unique<SimPortBackend>(options);
}
