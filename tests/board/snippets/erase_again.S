@ Unlocks and erases the first block of bank 0 on the 32-bit bus, waits for ready, sends "E", and
@ does it all again without end: a boot program going round its erase loop on a wrong bound.
    .arm
    .text
_start:
    ldr r1, =0x80000180
    mov r2, #0x14
    str r2, [r1]                @ configuration word first
    ldr r1, =0x70000000
    ldr r3, =0x00800080
    ldr r4, =0x80000480
again:
    ldr r2, =0x00600060
    str r2, [r1]
    ldr r2, =0x00D000D0
    str r2, [r1]                @ unlock
    ldr r2, =0x00200020
    str r2, [r1]
    ldr r2, =0x00D000D0
    str r2, [r1]                @ erase
wait:
    ldr r2, [r1]
    and r2, r2, r3
    cmp r2, r3
    bne wait
    ldr r2, =0x00500050
    str r2, [r1]                @ clear status
    mov r2, #'E'
    str r2, [r4]
    b again
