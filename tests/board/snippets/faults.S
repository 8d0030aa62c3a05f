@ One faulting access per case. The test writes the case number into the word at offset 4;
@ case N starts at offset 0x100 + 0x40 * N, and its faulting instruction is the fourth of
@ the case, in the middle of a translated block.
    .arm
    .text
_start:
    b dispatch
case_number:
    .word 0
dispatch:
    ldr r0, case_number
    adr r1, case0
    add pc, r1, r0, lsl #6
    .org 0x100
case0:  @ word read where nothing is mapped
    ldr r1, =0x90000000
    mov r2, #1
    mov r3, #2
    ldr r4, [r1]
    b .
    .ltorg
    .org 0x140
case1:  @ word write below the FLASH, where nothing is mapped
    ldr r1, =0x6FFFFFF0
    mov r2, #0x55
    mov r3, #2
    str r2, [r1, #12]
    b .
    .ltorg
    .org 0x180
case2:  @ byte read just behind the last byte of RAM
    ldr r1, =0x10009600
    mov r2, #1
    mov r3, #2
    ldrb r4, [r1]
    b .
    .ltorg
    .org 0x1C0
case3:  @ halfword write at the end of the last mapped page, beyond RAM
    ldr r1, =0x100097F0
    ldr r2, =0x1234
    mov r3, #2
    strh r2, [r1, #14]
    b .
    .ltorg
    .org 0x200
case4:  @ write where the register block has no register
    ldr r1, =0x80000200
    mov r2, #7
    mov r3, #2
    str r2, [r1]
    b .
    .ltorg
    .org 0x240
case5:  @ write to the read-only status register
    ldr r1, =0x80000140
    mov r2, #7
    mov r3, #2
    str r2, [r1]
    b .
    .ltorg
    .org 0x280
case6:  @ FLASH read before the configuration word
    ldr r1, =0x70000000
    mov r2, #7
    mov r3, #2
    ldr r4, [r1]
    b .
    .ltorg
    .org 0x2C0
case7:  @ a line configuration that is not 8N1
    ldr r1, =0x800004C0
    ldr r2, =0x00010005
    mov r3, #2
    str r2, [r1]
    b .
    .ltorg
    .org 0x300
case8:  @ instruction fetch from the FLASH
    ldr r1, =0x70000010
    mov r2, #7
    mov r3, #2
    bx r1
    .ltorg
    .org 0x340
case9:  @ instruction fetch where nothing is mapped
    ldr r1, =0x20000000
    mov r2, #7
    mov r3, #2
    bx r1
    .ltorg
    .org 0x380
case10: @ an ARMv5 instruction
    .arch armv5t
    mov r1, #1
    mov r2, #7
    mov r3, #2
    clz r4, r1
    b .
    .arch armv4t
    .org 0x3C0
case11: @ a software interrupt
    mov r1, #1
    mov r2, #7
    mov r3, #2
    swi 0x42
    b .
    .org 0x400
case12: @ FLASH command the two parts disagree on (32-bit bus), after the configuration word
    ldr r1, =0x80000180
    mov r2, #0x14
    str r2, [r1]
    ldr r1, =0x70000000
    ldr r2, =0x00500060
    mov r3, #2
    str r2, [r1]
    b .
    .ltorg
