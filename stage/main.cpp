// Entry and command loop of the second stage: the program the boot program loads into RAM with
// CMD_RUN_STAGE and calls with the FLASH bus width. It serves the compressed block stage
// (protocol/packed_frames.h) until CMD_STAGE_END, then returns to the boot program's prompt.
#include "bootcode/polled_uart.h"
#include "packed_write.h"
#include "protocol/packed_frames.h"

// The compiler may call memset for a structure it zeroes, as a freestanding program must allow;
// the stage has no library to bring it. (-fno-tree-loop-distribute-patterns keeps this loop a
// loop.)
extern "C" void* memset(void* destination, int value, size_t count) {
    auto* const bytes = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(value);
    }
    return destination;
}

extern "C" [[gnu::used]] void stage_main(uint32_t bus16) {
    const FlashBusWidth bus{bus16};
    start_packed_writes();
    for (;;) {
        uart_put(STAGE_PROMPT);
        const uint8_t command = uart_get();
        if (command == CMD_STAGE_END) {
            return;
        }
        if (command == CMD_PACKED_WRITE) {
            packed_write(bus);
        }
    }
}

// The first instructions: the stage runs on a stack of its own (the boot program's few hundred
// bytes at the top of RAM are too few for the decoder) and gives the boot program its own back.
extern "C" [[gnu::naked, gnu::section(".text.entry")]] void stage_entry() {
    asm("mov r1, sp\n\t"
        "ldr sp, =stage_stack_top\n\t"
        "push {r1, lr}\n\t"
        "bl stage_main\n\t"
        "pop {r1, lr}\n\t"
        "mov sp, r1\n\t"
        "bx lr");
}
