/* Start-up of a program that runs from the board's FLASH. The board starts it at its first
   byte, 0x70000000, in ARM state and supervisor mode with interrupts off; RAM holds nothing yet.
   It puts the stack at the top of RAM, copies the initialised data from FLASH into RAM, clears
   the zero-initialised data and calls main. Should main return, the core stays in a loop that
   does nothing. */

    .syntax unified
    .arm
    .section .text.start, "ax", %progbits
    .global _start
_start:
    ldr     sp, =__stack_top
    ldr     r0, =__data_load
    ldr     r1, =__data_start
    ldr     r2, =__data_end
copy_data:                      /* both ends are word aligned (board_program.ld) */
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_data
    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
clear_bss:
    cmp     r1, r2
    strlo   r3, [r1], #4
    blo     clear_bss
    bl      main
stay:
    b       stay
    .ltorg
