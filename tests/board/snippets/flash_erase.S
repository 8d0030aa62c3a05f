@ Unlocks and erases the first block of bank 0 on the 32-bit bus, waits for ready like the boot
@ code, then sends "E" and sits in the endless store loop.
    .arm
    .text
_start:
    ldr r1, =0x80000180
    mov r2, #0x14
    str r2, [r1]                @ configuration word first
    ldr r1, =0x70000000
    ldr r2, =0x00600060
    str r2, [r1]
    ldr r2, =0x00D000D0
    str r2, [r1]                @ unlock
    ldr r2, =0x00200020
    str r2, [r1]
    ldr r2, =0x00D000D0
    str r2, [r1]                @ erase
    ldr r3, =0x00800080
wait:
    ldr r2, [r1]
    and r2, r2, r3
    cmp r2, r3
    bne wait
    ldr r2, =0x00500050
    str r2, [r1]                @ clear status
    ldr r1, =0x80000480
    mov r2, #'E'
    str r2, [r1]
    ldr r1, =0x80000000
    mov r2, #0
halt:
    strb r2, [r1]
    b halt
