@ Sends "a" at 9600 bit/s, switches the line to 115200 bit/s at once (the "a" is still on the
@ line and gets cut after about five bits), then sends "b" and "c" at the new speed.
    .arm
    .text
_start:
    ldr r1, =0x80000480
    mov r2, #'a'
    str r2, [r1]
    ldr r3, =0x00070001
    ldr r0, =5000               @ 4 cycles a round, 0.54 ms at 36.864 MHz: about five bits out
delay:
    subs r0, r0, #1
    bne delay
    str r3, [r1, #0x40]         @ 0x800004C0: 230400 / 2
    mov r2, #'b'
    str r2, [r1]
    mov r2, #'c'
    str r2, [r1]
    ldr r1, =0x80000000
    mov r2, #0
halt:
    strb r2, [r1]
    b halt
