// The board's processor core: the Unicorn engine in ARM state, owned by this object.
//
// The core is an ARMv4T (Unicorn has no ARM7TDMI; its TI925T model is the ARMv4T it has): it
// runs halfword loads and stores and rejects ARMv5 instructions such as CLZ and BLX, which the
// engine's default model would run silently, hiding a wrong compiler setting.
//
// Emulator facts the board is built around (Unicorn 2.0.1):
// - Its ARM page size is 1 KiB: mappings start and end on 1 KiB boundaries.
// - Device callbacks and the block hook see the start of the running translated block as the
//   PC, not the instruction. The register file is exact at a device access.
// - Stopping from a device callback resumes at the start of the block, running its first
//   instructions twice. Only the block hook can stop the core cleanly: stopped there, the block
//   has not run and runs when the core resumes. Every stop of a run goes through the hook.
// - Hooks added after code has run do not apply to blocks already translated; all hooks are
//   installed before the first run.
// - After every run the engine throws away the code translated at the run's end address, and
//   with it TLB entries the next run must fill again, unless the engine is told to take its ends
//   from a list of exits. The core's list is empty: the block hook ends every run.
#pragma once

#include "board/access_decoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct uc_struct;

namespace board {

enum class AccessKind { Read, Write, Fetch };

// The exception numbers the engine's interrupt hook reports for an ARM core.
constexpr uint32_t EXCEPTION_UNDEFINED_INSTRUCTION = 1;
constexpr uint32_t EXCEPTION_SOFTWARE_INTERRUPT = 2;
constexpr uint32_t EXCEPTION_PREFETCH_ABORT = 3;
constexpr uint32_t EXCEPTION_DATA_ABORT = 4;
constexpr uint32_t EXCEPTION_BREAKPOINT = 7;

// What the core tells its owner.
class CoreEvents {
public:
    // A translated block of `size` bytes at `address` is about to run. Return false to stop the
    // core before it runs; it runs first thing when the core resumes.
    virtual bool on_block(uint32_t address, uint32_t size) = 0;
    // Device accesses in a region mapped with map_device().
    virtual uint32_t on_device_read(uint32_t address, unsigned size) = 0;
    virtual void on_device_write(uint32_t address, unsigned size, uint32_t value) = 0;
    // An access to an address nothing is mapped at. The core stops with an error.
    virtual void on_unmapped(AccessKind kind, uint32_t address, unsigned size) = 0;
    // A write to memory mapped with map_read_only(). The write does not happen; the core stops
    // with an error.
    virtual void on_read_only_write(uint32_t address, unsigned size, uint32_t value) = 0;
    // A processor exception (software interrupt, abort), one of the EXCEPTION_ numbers or another
    // the engine has: the core stops.
    virtual void on_exception(uint32_t number) = 0;

protected:
    ~CoreEvents() = default;
};

// How a run of the core ended.
enum class CoreExit {
    Stopped,            // by the block hook
    UnmappedAccess,     // on_unmapped() has the details
    ReadOnlyWrite,      // on_read_only_write() has the details
    FetchFromDevice,    // an instruction fetch from a device region
    InvalidInstruction, // an instruction the ARMv4T core does not have
    Exception,          // on_exception() has the number
    Other,
};

class ArmCore {
public:
    // Opens the engine as an ARMv4T core with all hooks routed to `events`.
    static std::unique_ptr<ArmCore> open(CoreEvents& events, std::string& error);
    ~ArmCore();
    ArmCore(const ArmCore&) = delete;
    ArmCore& operator=(const ArmCore&) = delete;

    // Plain memory at `base`, backed by `memory`, which must outlive the core.
    bool map_memory(uint32_t base, std::span<uint8_t> memory, std::string& error);
    // Memory at `base` that the core reads and runs code from, backed by `memory`, which must
    // outlive the core. Code translated from it is kept: its contents must not change under a
    // running core.
    bool map_read_only(uint32_t base, std::span<uint8_t> memory, std::string& error);
    // A device region whose accesses go to the events' device callbacks.
    bool map_device(uint32_t base, uint32_t size, std::string& error);

    // Runs from `pc` (ARM state; odd for Thumb) until stopped. `detail` gets the engine's words
    // for an error.
    CoreExit run(uint32_t pc, std::string& detail);

    // The address to resume at after a stop: the PC, with bit 0 set in Thumb state.
    uint32_t resume_address() const;
    // The core runs Thumb code (the CPSR's T bit).
    bool thumb() const;
    // Sets the program status register (mode, interrupt masks, state) before a run.
    bool set_cpsr(uint32_t cpsr, std::string& error);
    CoreRegisters registers() const;

    struct State; // what the engine's hooks reach through their user data

private:
    ArmCore(uc_struct* engine, std::unique_ptr<State> state);
    uc_struct* engine_;
    std::unique_ptr<State> state_;
};

} // namespace board
