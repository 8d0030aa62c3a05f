/*
 * Wraps a Unicorn ARM engine and turns its callbacks into CoreEvents calls and its error codes
 * into CoreExit values. open() builds the engine and installs the hooks, the map functions then
 * attach memory and devices, and run() executes until a callback or an engine error ends it. The
 * hooks reach their CoreEvents through the State, and the device callbacks through a DeviceRegion,
 * both passed to the engine as raw user-data pointers. After a run, resume_address() gives the
 * address from which the next run() can continue.
 */
#include "board/arm_core.h"

#include <unicorn/unicorn.h>

#include <vector>

namespace board {

// Each device region knows its base, because the engine passes offsets into the region.
struct DeviceRegion {
    CoreEvents* events;
    uint32_t base;
};

struct ArmCore::State {
    CoreEvents* events;
    // The engine keeps raw pointers to these regions, so each has its own heap allocation: growing
    // the vector moves the unique_ptrs but not the regions.
    std::vector<std::unique_ptr<DeviceRegion>> regions;
    // Set by exception_hook and cleared at the start of each run(), which checks it before the
    // engine's own result.
    bool exception = false;
};

namespace {

constexpr uint32_t CPSR_THUMB = 1u << 5; // the T bit: the core runs Thumb code

ArmCore::State& state_of(void* user_data) {
    return *static_cast<ArmCore::State*>(user_data);
}

// Called at the start of each translated block. When on_block() returns false, the run is asked to
// stop, which run() reports as Stopped.
void block_hook(uc_engine* uc, uint64_t address, uint32_t size, void* user_data) {
    if (!state_of(user_data).events->on_block(static_cast<uint32_t>(address), size)) {
        uc_emu_stop(uc);
    }
}

bool unmapped_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                   void* user_data) {
    // Anything that is neither an unmapped write nor an unmapped fetch counts as a read.
    const AccessKind kind = type == UC_MEM_WRITE_UNMAPPED   ? AccessKind::Write
                            : type == UC_MEM_FETCH_UNMAPPED ? AccessKind::Fetch
                                                            : AccessKind::Read;
    state_of(user_data).events->on_unmapped(kind, static_cast<uint32_t>(address),
                                            static_cast<unsigned>(size));
    // False tells the engine that the access was not resolved, so the run ends with an unmapped
    // error, which run() turns into UnmappedAccess.
    return false;
}

bool read_only_hook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value,
                    void* user_data) {
    state_of(user_data).events->on_read_only_write(
        static_cast<uint32_t>(address), static_cast<unsigned>(size), static_cast<uint32_t>(value));
    return false;
}

// Stopping the engine from a hook does not by itself make uc_emu_start fail, so the flag is what
// lets run() tell an exception from a stop requested by on_block().
void exception_hook(uc_engine* uc, uint32_t number, void* user_data) {
    state_of(user_data).exception = true;
    state_of(user_data).events->on_exception(number);
    uc_emu_stop(uc);
}

uint64_t device_read(uc_engine*, uint64_t offset, unsigned size, void* user_data) {
    const auto* region = static_cast<DeviceRegion*>(user_data);
    // The events see full addresses: offset 0x24 in a region based at 0x80000000 is reported as
    // 0x80000024.
    return region->events->on_device_read(region->base + static_cast<uint32_t>(offset), size);
}

void device_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user_data) {
    const auto* region = static_cast<DeviceRegion*>(user_data);
    region->events->on_device_write(region->base + static_cast<uint32_t>(offset), size,
                                    static_cast<uint32_t>(value));
}

std::string engine_error(const char* what, uc_err err) {
    return std::string(what) + ": " + uc_strerror(err);
}

} // namespace

ArmCore::ArmCore(uc_struct* engine, std::unique_ptr<State> state)
    : engine_(engine), state_(std::move(state)) {}

// The engine closes before the members are destroyed, so the State and regions it points to
// outlive it.
ArmCore::~ArmCore() {
    uc_close(engine_);
}

std::unique_ptr<ArmCore> ArmCore::open(CoreEvents& events, std::string& error) {
    uc_engine* engine = nullptr;
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine);
    if (err != UC_ERR_OK) {
        error = engine_error("cannot open the ARM emulator", err);
        return nullptr;
    }
    // Owned from here on, so every early return closes the engine.
    std::unique_ptr<ArmCore> core(new ArmCore(engine, std::make_unique<State>(State{&events, {}})));
    // The model must be chosen before anything else touches the engine.
    err = uc_ctl_set_cpu_model(engine, UC_CPU_ARM_TI925T);
    if (err != UC_ERR_OK) {
        error = engine_error("cannot select the ARMv4T core model", err);
        return nullptr;
    }
    // Runs end in the block hook only, never at an address (see the header).
    err = uc_ctl_exits_enable(engine);
    if (err != UC_ERR_OK) {
        error = engine_error("cannot configure the emulator's exits", err);
        return nullptr;
    }
    void* user = core->state_.get();
    uc_hook hook;
    // A begin address of 1 above an end address of 0 makes a hook cover all addresses. The handle
    // is overwritten by each call because no hook is removed individually later.
    if ((err = uc_hook_add(engine, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(block_hook), user,
                           1, 0)) != UC_ERR_OK ||
        (err = uc_hook_add(engine, &hook, UC_HOOK_MEM_UNMAPPED,
                           reinterpret_cast<void*>(unmapped_hook), user, 1, 0)) != UC_ERR_OK ||
        (err = uc_hook_add(engine, &hook, UC_HOOK_MEM_WRITE_PROT,
                           reinterpret_cast<void*>(read_only_hook), user, 1, 0)) != UC_ERR_OK ||
        (err = uc_hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(exception_hook),
                           user, 1, 0)) != UC_ERR_OK) {
        error = engine_error("cannot install the emulator hooks", err);
        return nullptr;
    }
    return core;
}

// The engine works directly on the caller's buffer without copying it, so the buffer must stay in
// place for as long as the core uses it. Base and size must suit the engine's page size, or the
// mapping fails with an error.
bool ArmCore::map_memory(uint32_t base, std::span<uint8_t> memory, std::string& error) {
    const uc_err err = uc_mem_map_ptr(engine_, base, memory.size(), UC_PROT_ALL, memory.data());
    if (err != UC_ERR_OK) {
        error = engine_error("cannot map memory", err);
        return false;
    }
    return true;
}

// Core writes here reach read_only_hook and end the run, while the host can still change the
// contents through its own buffer.
bool ArmCore::map_read_only(uint32_t base, std::span<uint8_t> memory, std::string& error) {
    const uc_err err =
        uc_mem_map_ptr(engine_, base, memory.size(), UC_PROT_READ | UC_PROT_EXEC, memory.data());
    if (err != UC_ERR_OK) {
        error = engine_error("cannot map read-only memory", err);
        return false;
    }
    return true;
}

bool ArmCore::map_device(uint32_t base, uint32_t size, std::string& error) {
    // The region must exist before the mapping call, since its address becomes the user data of
    // both the read and the write callback.
    state_->regions.push_back(std::make_unique<DeviceRegion>(DeviceRegion{state_->events, base}));
    void* region = state_->regions.back().get();
    const uc_err err = uc_mmio_map(engine_, base, size, device_read, region, device_write, region);
    if (err != UC_ERR_OK) {
        error = engine_error("cannot map a device region", err);
        return false;
    }
    return true;
}

// Bit 0 of `pc` selects Thumb state, as in the value resume_address() returns. `detail` is written
// only when the engine reports an error and no exception was flagged; otherwise it keeps its
// earlier content.
CoreExit ArmCore::run(uint32_t pc, std::string& detail) {
    state_->exception = false;
    // No end address: the core runs until the block hook stops it.
    const uc_err err = uc_emu_start(engine_, pc, 0xFFFFFFFF, 0, 0);
    if (state_->exception) {
        return CoreExit::Exception;
    }
    if (err == UC_ERR_OK) {
        return CoreExit::Stopped;
    }
    detail = uc_strerror(err);
    switch (err) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_FETCH_UNMAPPED:
            return CoreExit::UnmappedAccess;
        case UC_ERR_WRITE_PROT:
            return CoreExit::ReadOnlyWrite;
        // Both memory mappings grant execute permission, so a fetch refused for protection comes
        // from a device region.
        case UC_ERR_FETCH_PROT:
            return CoreExit::FetchFromDevice;
        case UC_ERR_INSN_INVALID:
            return CoreExit::InvalidInstruction;
        case UC_ERR_EXCEPTION:
            return CoreExit::Exception;
        default:
            return CoreExit::Other;
    }
}

CoreRegisters ArmCore::registers() const {
    // The order must match CoreRegisters: r0 to r15 at indexes 0 to 15, then the CPSR at index 16.
    static constexpr int ids[17] = {
        UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
        UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
        UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};
    CoreRegisters values{};
    void* pointers[17];
    for (size_t i = 0; i < values.size(); ++i) {
        pointers[i] = &values[i];
    }
    uc_reg_read_batch(engine_, const_cast<int*>(ids), pointers, 17);
    return values;
}

bool ArmCore::set_cpsr(uint32_t cpsr, std::string& error) {
    const uc_err err = uc_reg_write(engine_, UC_ARM_REG_CPSR, &cpsr);
    if (err != UC_ERR_OK) {
        error = engine_error("cannot set the program status register", err);
        return false;
    }
    return true;
}

bool ArmCore::thumb() const {
    uint32_t cpsr = 0;
    uc_reg_read(engine_, UC_ARM_REG_CPSR, &cpsr);
    return cpsr & CPSR_THUMB;
}

// After every run of the core: only the two registers it needs, not the whole file.
uint32_t ArmCore::resume_address() const {
    int ids[2] = {UC_ARM_REG_PC, UC_ARM_REG_CPSR};
    uint32_t pc = 0;
    uint32_t cpsr = 0;
    void* pointers[2] = {&pc, &cpsr};
    uc_reg_read_batch(engine_, ids, pointers, 2);
    // The engine takes the state to start in from bit 0 of the address: a PC of 0x8000 with the T
    // bit set gives 0x8001, and without it stays 0x8000. Dropping the bit would resume Thumb code
    // as ARM code.
    return (cpsr & CPSR_THUMB) ? (pc | 1) : pc;
}

} // namespace board
