// The simulated board: an ARMv4T core (Unicorn) with 38,400 bytes of RAM, the system registers
// with the board UART, two 8 MB FLASH banks, and the ROM serial loader, at the places of the board
// map (boardprog/board_map.h). It runs the real boot code image unchanged.
//
// Usage (tests/support/board_harness.h drives the line and waits; tests/support/host_steps.h has
// the host's download steps):
//
//     board::BoardConfig config;                   // 32-bit FLASH bus, 36.864 MHz core
//     config.bus_width_pins = board::BUS_PINS_16;  // or a 16-bit bus
//     std::string error;
//     auto board = board::Board::create(config, error); // nullptr and `error` on failure
//     board::BoardHarness host(*board);
//     host.expect("<", board::seconds(1));               // the ROM loader, at 9600 bit/s
//     host.send(std::span(boot_code, boot_code_size));      // at the board's speed
//     if (host.expect(">?", board::seconds(5)) != board::BoardHarness::Outcome::Done &&
//         board->fault()) {
//         puts(board->fault()->describe().c_str());         // what, where, PC, virtual time
//     }
//     host.send("I");
//     host.expect("?", board::seconds(1));
//     board->flash_bank(0).bytes();                         // FLASH contents, bank 0
//     board->register_writes();                             // start-up writes, port pulses
//     board->halted();                                      // in the endless store loop
//
// Memory map: RAM, FLASH and the registers of the board map. Any other access stops the board
// with a fault naming the address, the access and the PC. The emulator maps memory in 1 KiB pages
// and 38,400 is not a multiple of 1,024, so RAM up to its last whole page is plain memory and the
// page it ends in is a device region: its first 512 bytes are the top of RAM (the stack lives
// there), the rest faults.
// In the serial boot code runs from RAM only: a fetch from that last page, from FLASH or from
// registers faults.
//
// Booting: the board has two starts, chosen by its boot mode. The serial boot (the default) is
// the ROM loader: it takes a 2048-byte image on the line and runs it from RAM; the FLASH is then
// a device the program drives through its command state machine. The normal boot
// (BootMode::Flash) starts the core as a reset does: ARM state, supervisor mode, IRQ and FIQ
// masked, at the first byte of FLASH, the system registers at their reset values, and the FLASH
// in read-array mode, reachable without the configuration word. The core then runs from FLASH:
// both banks are mapped as read-only memory over the banks' contents, so the program's fetches
// and reads see the array. A program that writes to FLASH (a command to the parts) stops the
// board with a fault: the model does not take FLASH commands while the core runs from FLASH.
//
// Time: the core takes the cycles of an ARM7TDMI-class core for each instruction it runs, every
// memory access with the wait states of its memory, at the clock and memory timing of
// `core_timing` (core_timing.h has the figures, their sources and their uncertainty;
// instruction_cycles.h the counts and what they bound from above). A translated block's cost is
// worked out once and charged each time the block starts (block_costs.h), so the clock moves a
// block at a time: the block's device accesses happen at its end, each delayed further by the
// wait states of the register area, or of the FLASH in the serial boot, which the board adds as
// they happen. A core polling a device register (same read, same value, same loop, nothing else
// touched) cannot see a change before the devices' next event, so its clock jumps over the
// rounds of the loop up to the first read at or after it (loop_detectors.h): the rounds are
// charged as the core's waiting, not as its work. A core in an endless loop that reads nothing
// (the completion signal's store loop, a branch to itself) has halted: the board stops running
// it, and only its devices go on. Runs are deterministic: the same inputs at the same virtual
// times give the same bytes at the same virtual times.
//
// The line: the board UART's far end is a LineSink for what the board sends, and line_receive()
// for what it gets, each character with its sender's bit time (serial_line.h). A co-simulation
// keeps the board no further ahead of its partner than the partner's next character can reach
// (the partner's present time plus one character time at its speed), and hands each character
// over when it starts; line_receive() refuses a character that would end in the board's past.
//
// The lamps: eight lamps on port 0 (system_registers.h). A LampSink sees every change of the
// lamps lit, at the virtual time of the store that made it.
//
// What is modelled, as strictly as the hardware:
// - the RAM: it powers up holding a fixed pseudo-random pattern, not zeros, so a program that
//   reads what it never wrote (an uncleared .bss) does not pass by luck;
// - the FLASH parts (flash_part.h): busy for their datasheet's typical or maximum time, or a
//   seeded spread between them drawn by each part for each operation (flash_timing.h), so the two
//   parts of a 32-bit bus finish apart; a read while busy returns status; locks, programming by
//   AND; a write the busy part does not take stops the board;
// - the bus: accesses of the wrong width or alignment, and accesses where nothing is mapped,
//   stop the board with a fault;
// - the UART (board_uart.h): its speed from the line register, ten bit times a character, the
//   receive FIFO's overrun, and characters sent at another speed arriving garbled;
// - the ARMv4T instruction set as the real core has it: no later instructions.
//
// Not modelled, and what that hides:
// - Interrupts and exception vectors: an exception is a fault. A program that relies on an
//   interrupt does not run here.
// - Time inside the core beyond its cycle counts: no cache or write buffer, no memory controller
//   set-up (the configuration word is taken to give the timing chosen), and the approximations
//   instruction_cycles.h names (the multiplier's early end, conditional instructions inside a
//   block, a data access to FLASH through a pointer in the normal boot), all of which count the
//   core slower, never faster, except the last. The clock's own figures are uncertain by a factor
//   of two: a program whose timing matters should pass at the default and at `slow`.
// - The ROM serial loader is idealised: it prompts at power-up, takes each byte the moment it
//   arrives (its FIFO never overruns) and starts the program the moment the last byte is in, with
//   no time of its own between bytes or before the start.
// - Anything on the board not named here. Only polling and endless loops that read nothing are
//   recognised; any other loop is emulated instruction by instruction.
#pragma once

#include "board/arm_core.h"
#include "board/block_costs.h"
#include "board/board_fault.h"
#include "board/board_uart.h"
#include "board/core_timing.h"
#include "board/flash_bank.h"
#include "board/loop_detectors.h"
#include "board/serial_line.h"
#include "board/system_registers.h"
#include "board/virtual_time.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace board {

// A FLASH bit that does not change: `address` is a FLASH byte address, `bit` 0-7 within it.
struct StuckFlashBit {
    uint32_t address;
    unsigned bit;
    bool level;
};

enum class BootMode {
    SerialLoader, // the ROM loader waits for an image on the line
    Flash,        // the core starts at the first byte of FLASH and runs what it holds
};

// Sees the board's lamps change: `lamps` has lamp k in bit k.
class LampSink {
public:
    virtual void lamps_changed(uint8_t lamps, VirtualTime at) = 0;

protected:
    ~LampSink() = default;
};

struct BoardConfig {
    BootMode boot = BootMode::SerialLoader;
    // Status bits 27-28. BUS_PINS_16 (bit 28 alone) wires the FLASH on a 16-bit bus, every other
    // value on a 32-bit bus.
    uint32_t bus_width_pins = BUS_PINS_32;
    // The core clock (its cycle rounded down to whole ticks) and the memories' wait states.
    CoreTiming core_timing = DEFAULT_CORE_TIMING;
    FlashTimingModel flash_timing{};
    std::vector<StuckFlashBit> stuck_flash_bits;
    // FLASH blocks that never get ready after an erase or program: any address in each.
    std::vector<uint32_t> never_ready_flash_blocks;
    // When not empty (serial boot only): power up with this program at the start of RAM and the
    // core running it, as if the ROM loader had just started it, but without "<" or ">" on the
    // line. For tests of small programs.
    std::vector<uint8_t> preloaded_program;
    // The model's shortcuts: the clock jumping over a polling loop, and a core in an endless
    // loop that reads nothing taken as halted (loop_detectors.h). No program can tell them from
    // the board; without them every round of every loop runs, which is slow and shows that.
    bool shortcuts = true;
};

enum class BoardState {
    Loading, // the ROM loader is taking the image
    Running, // the core runs
    Halted,  // the core is in an endless loop that reads nothing: it can do nothing new
    Faulted, // stopped by a fault
};

enum class RunEnd { TimeReached, StopRequested, Halted, Faulted };

class Board final : private CoreEvents {
public:
    static std::unique_ptr<Board> create(const BoardConfig& config, std::string& error);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    ~Board();

    // The line. The sink gets every character the board sends; it may call request_stop().
    void set_line_sink(LineSink* sink) { uart_.set_sink(sink); }
    bool line_receive(const LineByte& byte);
    // The lamps. The sink gets every change of the lamps lit.
    void set_lamp_sink(LampSink* sink) { lamp_sink_ = sink; }
    uint8_t lamps() const { return registers_.lamps(); }
    // The bit time the board UART runs at now.
    VirtualTime line_bit_time() const { return uart_.bit_time(); }

    // Runs the board until its clock reaches `limit`, a fault stops it, the core halts, or
    // request_stop() was called during the run (the board then stops at the next block
    // boundary). A board that has halted before goes on in time: its UART still sends.
    RunEnd run_until(VirtualTime limit);
    void request_stop() { stop_requested_ = true; }

    VirtualTime now() const { return now_; }
    BoardState state() const { return state_; }
    bool halted() const { return state_ == BoardState::Halted; }
    const std::optional<BoardFault>& fault() const { return fault_; }

    std::span<const uint8_t> ram() const { return ram_; }
    FlashBank& flash_bank(unsigned index) { return *banks_[index]; }
    const FlashBank& flash_bank(unsigned index) const { return *banks_[index]; }
    const std::vector<RegisterWrite>& register_writes() const { return registers_.writes(); }
    // The UART line configuration word in force.
    uint32_t line_configuration() const { return registers_.line(); }
    uint64_t uart_overruns() const { return uart_.overruns(); }

    // Instructions the emulator executed, and the virtual time skipped over while polling.
    uint64_t instructions() const { return instructions_; }
    VirtualTime skipped_time() const { return skipped_; }
    // The virtual time the core was busy: the cycles of the instructions it ran, with their wait
    // states; not the polling skipped over, nor the time it halted or the ROM loader took.
    VirtualTime core_time() const { return core_time_; }

private:
    explicit Board(const BoardConfig& config);
    bool power_up(const BoardConfig& config, std::string& error);

    // CoreEvents
    bool on_block(uint32_t address, uint32_t size) override;
    uint32_t on_device_read(uint32_t address, unsigned size) override;
    void on_device_write(uint32_t address, unsigned size, uint32_t value) override;
    void on_unmapped(AccessKind kind, uint32_t address, unsigned size) override;
    void on_read_only_write(uint32_t address, unsigned size, uint32_t value) override;
    void on_exception(uint32_t number) override;

    void run_loader(VirtualTime limit);
    void run_core(VirtualTime limit);
    void wait_for_event(VirtualTime limit);
    VirtualTime next_event() const;
    BusRead read_device(uint32_t address, unsigned size);
    uint32_t skip_idle_time(uint32_t address, unsigned size, uint32_t value);
    const BlockCost& block_cost(uint32_t address, uint32_t size);
    void charge(VirtualTime busy);
    void charge_access(uint32_t address, unsigned size);
    void note_store(uint32_t address, unsigned size, uint32_t value);
    MachineSnapshot snapshot(bool with_ram) const;
    bool ram_tail(uint32_t address) const;
    std::span<const uint8_t> code_at(uint32_t address, uint32_t size) const;
    void note_lamps();
    void fault(const std::string& what, AccessKind access, uint32_t address, unsigned size,
               uint32_t value);
    void fault(const std::string& what, uint32_t pc, bool pc_exact);

    std::unique_ptr<ArmCore> core_;
    std::vector<uint8_t> ram_;
    BoardUart uart_;
    SystemRegisters registers_;
    std::array<std::unique_ptr<FlashBank>, FLASH_BANKS> banks_;
    MemoryTiming memory_;
    std::unique_ptr<BlockCosts> costs_;
    PollDetector poll_;
    RecurrenceWatcher<DeviceStore> store_loop_; // the same register store over and over
    RecurrenceWatcher<uint32_t> spin_loop_;     // the same block over and over, no device access

    BootMode boot_;
    bool shortcuts_;
    LampSink* lamp_sink_ = nullptr;
    uint8_t lamps_shown_ = 0; // the lamps as the sink last saw them
    BoardState state_ = BoardState::Loading;
    std::optional<BoardFault> fault_;
    VirtualTime cycle_ = 0; // ticks per core cycle
    VirtualTime now_ = 0;
    VirtualTime limit_ = 0; // of the run in progress
    bool stop_requested_ = false;
    uint32_t resume_at_ = RAM_BASE;
    uint32_t loaded_ = 0;        // image bytes the ROM loader has taken
    uint32_t block_address_ = 0; // the translated block running now
    uint32_t block_size_ = 0;
    uint32_t block_accesses_ = 0; // device accesses the running block has made
    bool stored_ = false;         // a block that stores ran since the last read fed to poll_
    uint32_t fall_through_ = 0;   // where the block before this one ended
    VirtualTime taken_ = 0;       // its cost still due if its conditional branch was taken
    uint64_t instructions_ = 0;
    VirtualTime skipped_ = 0;
    VirtualTime core_time_ = 0;
};

} // namespace board
