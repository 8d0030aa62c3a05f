#include "board/board.h"

#include "board/next_event.h"
#include "protocol/rom_loader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

namespace board {
namespace {

constexpr uint32_t PAGE = 0x400;                       // the emulator maps memory in these
constexpr uint32_t RAM_PLAIN = RAM_SIZE / PAGE * PAGE; // whole pages of RAM, mapped as memory
constexpr uint32_t RAM_TAIL_PAGE = RAM_BASE + RAM_PLAIN;
// The program status word after a reset: supervisor mode (0x13), IRQ (bit 7) and FIQ (bit 6)
// masked, ARM state.
constexpr uint32_t CPSR_RESET = 0x000000D3;
constexpr size_t PC_REGISTER = 15; // in CoreRegisters

bool bus16(uint32_t bus_width_pins) {
    return (bus_width_pins & BUS_PINS_MASK) == BUS_PINS_16;
}

bool in_flash(uint32_t address) {
    return address - FLASH_BASE < FLASH_SIZE;
}
bool in_registers(uint32_t address) {
    return address - REGISTERS_BASE < REGISTERS_SIZE;
}

// "0x10000000-0x100095FF": the addresses from `first` up to, not including, `end`.
std::string address_range(uint32_t first, uint32_t end) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X-0x%08X", first, end - 1);
    return text;
}

const char* exception_name(uint32_t number) {
    switch (number) {
        case EXCEPTION_UNDEFINED_INSTRUCTION:
            return "undefined instruction";
        case EXCEPTION_SOFTWARE_INTERRUPT:
            return "software interrupt";
        case EXCEPTION_PREFETCH_ABORT:
            return "prefetch abort";
        case EXCEPTION_DATA_ABORT:
            return "data abort";
        case EXCEPTION_BREAKPOINT:
            return "breakpoint";
        default:
            return "processor exception";
    }
}

// Static RAM holds no known value at power-up. The model fills it with a fixed pseudo-random
// pattern rather than zeros, so that a program that reads what it never wrote (a .bss left
// uncleared, a buffer used before it is filled) does not pass by luck.
std::vector<uint8_t> power_up_ram() {
    std::vector<uint8_t> ram(RAM_SIZE);
    uint32_t state = 0x2545F491;
    for (uint8_t& byte : ram) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return ram;
}

// A 64-bit hash of the RAM for the loop detectors' snapshots, which a wait's check takes at
// every round of a loop that stores. Eight bytes at a time in four independent lanes, each step
// a multiply, add, rotate and multiply so that every input bit reaches every output bit. A
// byte-at-a-time hash took a quarter of a simulated compressed download (the second stage
// drains the UART between its stores); this one takes an eighth of that time.
uint64_t ram_hash(std::span<const uint8_t> ram) {
    constexpr uint64_t PRIME_1 = 0x9E3779B185EBCA87ull;
    constexpr uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Full;
    constexpr size_t LANES = 4;
    constexpr size_t STRIDE = LANES * sizeof(uint64_t);
    uint64_t lanes[LANES] = {PRIME_1 + PRIME_2, PRIME_2, 0, 0 - PRIME_1};
    const auto mix = [](uint64_t lane, uint64_t word) {
        return std::rotl(lane + word * PRIME_2, 31) * PRIME_1;
    };
    size_t at = 0;
    for (; at + STRIDE <= ram.size(); at += STRIDE) {
        for (size_t lane = 0; lane < LANES; ++lane) {
            uint64_t word;
            std::memcpy(&word, &ram[at + lane * sizeof word], sizeof word);
            lanes[lane] = mix(lanes[lane], word);
        }
    }
    uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                    std::rotl(lanes[3], 18);
    for (; at < ram.size(); ++at) {
        hash = mix(hash, ram[at]);
    }
    hash ^= hash >> 33; // the final avalanche: high bits reach the low ones too
    hash *= PRIME_2;
    return hash ^ (hash >> 29);
}

} // namespace

Board::Board(const BoardConfig& config)
    : ram_(power_up_ram()), uart_(bit_time_of_line(LINE_9600)),
      registers_(uart_, config.bus_width_pins),
      memory_(config.core_timing, bus16(config.bus_width_pins) ? 2 : 4), boot_(config.boot),
      shortcuts_(config.shortcuts) {
    const FlashBus bus = bus16(config.bus_width_pins) ? FlashBus::Bits16 : FlashBus::Bits32;
    for (unsigned i = 0; i < FLASH_BANKS; ++i) {
        banks_[i] = std::make_unique<FlashBank>(bus, config.flash_timing.reseeded(i));
    }
}

Board::~Board() = default;

std::unique_ptr<Board> Board::create(const BoardConfig& config, std::string& error) {
    std::unique_ptr<Board> board(new Board(config));
    if (!board->power_up(config, error)) {
        return nullptr;
    }
    return board;
}

bool Board::power_up(const BoardConfig& config, std::string& error) {
    const uint64_t core_hz = config.core_timing.core_hz;
    if (core_hz == 0 || core_hz > TICKS_PER_SECOND) {
        error = "core clock out of range";
        return false;
    }
    cycle_ = TICKS_PER_SECOND / core_hz;
    costs_ = std::make_unique<BlockCosts>(memory_, cycle_);
    if (config.preloaded_program.size() > RAM_SIZE) {
        error = "preloaded program larger than the RAM";
        return false;
    }
    for (const StuckFlashBit& stuck : config.stuck_flash_bits) {
        if (!in_flash(stuck.address) || stuck.bit > 7) {
            error = "stuck FLASH bit outside the FLASH";
            return false;
        }
        const uint32_t offset = stuck.address - FLASH_BASE;
        banks_[offset / FLASH_BANK_SIZE]->stick_bit(offset % FLASH_BANK_SIZE, stuck.bit,
                                                    stuck.level);
    }
    for (const uint32_t address : config.never_ready_flash_blocks) {
        if (!in_flash(address)) {
            error = "never-ready FLASH block outside the FLASH";
            return false;
        }
        const uint32_t offset = address - FLASH_BASE;
        banks_[offset / FLASH_BANK_SIZE]->make_never_ready(offset % FLASH_BANK_SIZE);
    }
    if (boot_ == BootMode::Flash && !config.preloaded_program.empty()) {
        error = "a preloaded program goes with the serial boot only";
        return false;
    }
    core_ = ArmCore::open(*this, error);
    if (!core_ || !core_->map_memory(RAM_BASE, std::span(ram_).first(RAM_PLAIN), error) ||
        !core_->map_device(RAM_TAIL_PAGE, PAGE, error) ||
        !core_->map_device(REGISTERS_BASE, REGISTERS_SIZE, error)) {
        return false;
    }
    if (boot_ == BootMode::Flash) {
        for (unsigned i = 0; i < FLASH_BANKS; ++i) {
            if (!core_->map_read_only(FLASH_BASE + i * FLASH_BANK_SIZE, banks_[i]->raw_bytes(),
                                      error)) {
                return false;
            }
        }
        state_ = BoardState::Running;
        resume_at_ = FLASH_BASE;
        return core_->set_cpsr(CPSR_RESET, error);
    }
    if (!core_->map_device(FLASH_BASE, FLASH_SIZE, error)) {
        return false;
    }
    if (!config.preloaded_program.empty()) {
        std::copy(config.preloaded_program.begin(), config.preloaded_program.end(), ram_.begin());
        state_ = BoardState::Running;
    } else {
        uart_.write_data(LOADER_READY);
    }
    return true;
}

bool Board::line_receive(const LineByte& byte) {
    return byte.end >= now_ && uart_.deliver(byte);
}

RunEnd Board::run_until(VirtualTime limit) {
    stop_requested_ = false;
    const bool halted_before = halted();
    while (!fault_ && !stop_requested_ && now_ < limit && halted() == halted_before) {
        switch (state_) {
            case BoardState::Loading:
                run_loader(limit);
                break;
            case BoardState::Running:
                run_core(limit);
                break;
            case BoardState::Halted:
                wait_for_event(limit);
                break;
            case BoardState::Faulted:
                break;
        }
    }
    uart_.advance(now_);
    if (fault_) {
        return RunEnd::Faulted;
    }
    if (halted() != halted_before) {
        return RunEnd::Halted;
    }
    return stop_requested_ ? RunEnd::StopRequested : RunEnd::TimeReached;
}

// The ROM loader takes each byte as it arrives, so its FIFO never overruns.
void Board::run_loader(VirtualTime limit) {
    uart_.advance(now_);
    while (!uart_.rx_empty()) {
        ram_[loaded_++] = static_cast<uint8_t>(uart_.read_data());
        if (loaded_ == BOOT_IMAGE_LENGTH) {
            uart_.write_data(LOADER_STARTS_IMAGE);
            state_ = BoardState::Running;
            resume_at_ = RAM_BASE;
            return;
        }
    }
    wait_for_event(limit);
}

// Nothing but the devices moves: step to their next event.
void Board::wait_for_event(VirtualTime limit) {
    now_ = std::max(now_, std::min(next_event(), limit));
    uart_.advance(now_);
}

VirtualTime Board::next_event() const {
    NextEvent next{uart_.next_event()};
    for (const auto& bank : banks_) {
        next.include(bank->next_event(now_));
    }
    return next.at();
}

void Board::run_core(VirtualTime limit) {
    limit_ = limit;
    std::string detail;
    const CoreExit exit = core_->run(resume_at_, detail);
    resume_at_ = core_->resume_address();
    switch (exit) {
        case CoreExit::Stopped:
        case CoreExit::UnmappedAccess: // reported by on_unmapped()
        case CoreExit::ReadOnlyWrite:  // reported by on_read_only_write()
        case CoreExit::Exception:      // reported by on_exception()
            break;
        case CoreExit::FetchFromDevice:
            fault(boot_ == BootMode::Flash
                      ? "instruction fetch outside plain RAM and FLASH (code runs from " +
                            address_range(RAM_BASE, RAM_TAIL_PAGE) + " and " +
                            address_range(FLASH_BASE, FLASH_BASE + FLASH_SIZE) + ")"
                      : "instruction fetch outside plain RAM (code runs from " +
                            address_range(RAM_BASE, RAM_TAIL_PAGE) + ")",
                  resume_at_, true);
            break;
        case CoreExit::InvalidInstruction:
            fault("undefined instruction (the core is an ARMv4T)", resume_at_, true);
            break;
        case CoreExit::Other:
            fault("the emulator stopped: " + detail, resume_at_, false);
            break;
    }
}

bool Board::on_block(uint32_t address, uint32_t size) {
    if (fault_ || stop_requested_ || state_ != BoardState::Running || now_ >= limit_) {
        return false;
    }
    if (block_accesses_ != 0) {
        spin_loop_.reset();
    }
    if (shortcuts_ && spin_loop_.on_event(address) && spin_loop_.on_snapshot(snapshot(true))) {
        state_ = BoardState::Halted;
        return false;
    }
    block_address_ = address;
    block_size_ = size;
    block_accesses_ = 0;
    // The block before ended in a conditional branch: taken unless this block follows it.
    if (address != fall_through_) {
        charge(taken_);
    }
    const BlockCost& cost = block_cost(address, size);
    fall_through_ = address + size;
    taken_ = cost.taken;
    stored_ = stored_ || cost.stores;
    instructions_ += cost.instructions;
    charge(cost.run);
    return true;
}

const BlockCost& Board::block_cost(uint32_t address, uint32_t size) {
    const std::span<const uint8_t> code = code_at(address, size);
    if (const BlockCost* known = costs_->find(address, size, code)) {
        return *known;
    }
    return costs_->learn(address, size, code, core_->thumb(),
                         in_flash(address) ? MemoryRegion::Flash : MemoryRegion::Ram);
}

void Board::charge(VirtualTime busy) {
    now_ += busy;
    core_time_ += busy;
}

// The wait states of a device access, beyond the cycle the block's cost gave it: the register
// area's, or the FLASH's in the serial boot. The top of RAM is RAM.
void Board::charge_access(uint32_t address, unsigned size) {
    if (ram_tail(address)) {
        return;
    }
    const MemoryRegion region =
        in_registers(address) ? MemoryRegion::Registers : MemoryRegion::Flash;
    charge(memory_.extra(region, size) * cycle_);
}

bool Board::ram_tail(uint32_t address) const {
    return address - RAM_TAIL_PAGE < PAGE;
}

BusRead Board::read_device(uint32_t address, unsigned size) {
    if (in_registers(address)) {
        return registers_.read(address, size);
    }
    if (!registers_.configured()) {
        return {0, false, "FLASH read before the configuration word was written"};
    }
    const uint32_t offset = address - FLASH_BASE;
    return banks_[offset / FLASH_BANK_SIZE]->read(offset % FLASH_BANK_SIZE, size, now_);
}

uint32_t Board::on_device_read(uint32_t address, unsigned size) {
    ++block_accesses_;
    if (fault_) {
        return 0;
    }
    charge_access(address, size);
    if (ram_tail(address)) {
        if (address + size > RAM_BASE + RAM_SIZE) {
            fault("read beyond the end of RAM", AccessKind::Read, address, size, 0);
            return 0;
        }
        uint32_t value = 0;
        std::memcpy(&value, &ram_[address - RAM_BASE],
                    size); // the host is little-endian like the board
        return value;
    }
    uart_.advance(now_);
    const BusRead read = read_device(address, size);
    if (!read.fault.empty()) {
        fault(read.fault, AccessKind::Read, address, size, 0);
        return 0;
    }
    store_loop_.reset();
    if (read.side_effect) {
        poll_.on_other_access();
        return read.value;
    }
    if (!shortcuts_) {
        return read.value;
    }
    const bool stored = std::exchange(stored_, false);
    if (poll_.on_read(PollDetector::Read{block_address_, address, size, read.value}, instructions_,
                      now_) == PollDetector::Poll::Check &&
        poll_.check(snapshot(stored))) {
        return skip_idle_time(address, size, read.value);
    }
    return read.value;
}

// The core polls: nothing it reads can change before the devices' next event, so its clock goes
// round the loop until the first read at or after it.
uint32_t Board::skip_idle_time(uint32_t address, unsigned size, uint32_t value) {
    const VirtualTime target = std::min(next_event(), limit_);
    if (target <= now_) {
        return value;
    }
    const VirtualTime round = std::max<VirtualTime>(poll_.round(), 1);
    const VirtualTime rounds = (target - now_ + round - 1) / round * round;
    skipped_ += rounds;
    now_ += rounds;
    poll_.skipped_to(now_);
    uart_.advance(now_);
    return read_device(address, size).value;
}

void Board::on_device_write(uint32_t address, unsigned size, uint32_t value) {
    ++block_accesses_;
    if (fault_) {
        return;
    }
    charge_access(address, size);
    if (ram_tail(address)) {
        if (address + size > RAM_BASE + RAM_SIZE) {
            fault("write beyond the end of RAM", AccessKind::Write, address, size, value);
            return;
        }
        std::memcpy(&ram_[address - RAM_BASE], &value, size);
        return;
    }
    uart_.advance(now_);
    poll_.on_other_access();
    std::string fault_text;
    if (in_registers(address)) {
        fault_text = registers_.write(address, size, value, now_);
    } else if (!registers_.configured()) {
        fault_text = "FLASH write before the configuration word was written";
    } else {
        const uint32_t offset = address - FLASH_BASE;
        fault_text =
            banks_[offset / FLASH_BANK_SIZE]->write(offset % FLASH_BANK_SIZE, size, value, now_);
    }
    if (!fault_text.empty()) {
        fault(fault_text, AccessKind::Write, address, size, value);
        return;
    }
    note_lamps();
    note_store(address, size, value);
}

void Board::note_lamps() {
    const uint8_t lit = registers_.lamps();
    if (lit != lamps_shown_) {
        lamps_shown_ = lit;
        if (lamp_sink_ != nullptr) {
            lamp_sink_->lamps_changed(lit, now_);
        }
    }
}

// Endless store loops: the completion signal ends in one, and then the board can do nothing new.
void Board::note_store(uint32_t address, unsigned size, uint32_t value) {
    if (!in_registers(address) || address == REG_UART_DATA) {
        store_loop_.reset();
        return;
    }
    if (shortcuts_ && store_loop_.on_event(DeviceStore{address, size, value}) &&
        store_loop_.on_snapshot(snapshot(true))) {
        state_ = BoardState::Halted;
    }
}

MachineSnapshot Board::snapshot(bool with_ram) const {
    CoreRegisters registers = core_->registers();
    // The engine brings r15 up to date only where it leaves a chain of translated blocks, so
    // inside a loop it may still name a block from before the loop: the block running now stands
    // for it.
    registers[PC_REGISTER] = block_address_;
    if (!with_ram) {
        return MachineSnapshot{registers, std::nullopt};
    }
    return MachineSnapshot{registers, ram_hash(ram_)};
}

void Board::on_unmapped(AccessKind kind, uint32_t address, unsigned size) {
    ++block_accesses_;
    if (kind == AccessKind::Fetch) {
        fault("instruction fetch where nothing is mapped", address, true);
        fault_->has_access = true;
        fault_->access = kind;
        fault_->address = address;
        return;
    }
    // The registers end with the last byte of the UART line configuration.
    fault("access where the board has nothing (RAM " +
              address_range(RAM_BASE, RAM_BASE + RAM_SIZE) + ", FLASH " +
              address_range(FLASH_BASE, FLASH_BASE + FLASH_SIZE) + ", registers " +
              address_range(REGISTERS_BASE, REG_UART_LINE + 4) + ")",
          kind, address, size, 0);
}

void Board::on_read_only_write(uint32_t address, unsigned size, uint32_t value) {
    ++block_accesses_;
    fault("write to FLASH while the core runs from FLASH (the model takes no FLASH commands in "
          "the normal boot)",
          AccessKind::Write, address, size, value);
}

void Board::on_exception(uint32_t number) {
    const CoreRegisters r = core_->registers();
    // A software interrupt leaves the PC behind the instruction; the others are not pinned down.
    if (number == EXCEPTION_SOFTWARE_INTERRUPT) {
        fault(exception_name(number), r[PC_INDEX] - 4, true);
    } else {
        fault(std::string(exception_name(number)) + " (no exception handlers on this board)",
              r[PC_INDEX], false);
    }
}

void Board::fault(const std::string& what, AccessKind access, uint32_t address, unsigned size,
                  uint32_t value) {
    if (fault_) {
        return;
    }
    fault(what, block_address_, false);
    fault_->has_access = true;
    fault_->access = access;
    fault_->address = address;
    fault_->size = size;
    fault_->value = value;
    // Pin the access down to its instruction when the block's code can be read back.
    if (const std::span<const uint8_t> code = code_at(block_address_, block_size_); !code.empty()) {
        std::vector<uint32_t> words(block_size_ / 4);
        std::memcpy(words.data(), code.data(), words.size() * 4);
        if (const auto pc =
                find_access_instruction(words, block_address_, core_->registers(), address,
                                        access == AccessKind::Write, block_accesses_ - 1)) {
            fault_->pc = *pc;
            fault_->pc_exact = true;
        }
    }
}

// The code of a translated block: in plain RAM, or in FLASH when the core runs from FLASH.
std::span<const uint8_t> Board::code_at(uint32_t address, uint32_t size) const {
    if (address - RAM_BASE < RAM_PLAIN && size <= RAM_PLAIN - (address - RAM_BASE)) {
        return std::span(ram_).subspan(address - RAM_BASE, size);
    }
    const uint32_t offset = address - FLASH_BASE;
    if (boot_ == BootMode::Flash && offset < FLASH_SIZE && size <= FLASH_SIZE - offset) {
        const uint32_t in_bank = offset % FLASH_BANK_SIZE;
        if (size <= FLASH_BANK_SIZE - in_bank) {
            return banks_[offset / FLASH_BANK_SIZE]->bytes().subspan(in_bank, size);
        }
    }
    return {};
}

void Board::fault(const std::string& what, uint32_t pc, bool pc_exact) {
    if (fault_) {
        return;
    }
    BoardFault f;
    f.what = what;
    f.pc = pc;
    f.pc_exact = pc_exact;
    f.time = now_;
    fault_ = f;
    state_ = BoardState::Faulted;
}

} // namespace board
