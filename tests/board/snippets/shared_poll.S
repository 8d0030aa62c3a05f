@ One subroutine polls the receiver for two loops: a working loop that changes its registers in
@ every round (16 rounds), then a wait that does nothing else until a byte comes. It echoes the
@ byte and stops in the endless store loop.
    .arm
    .text
_start:
    ldr r1, =0x80000140     @ status
    ldr r2, =0x80000480     @ UART data
    mov r4, #16
work:
    bl rx_empty
    add r5, r5, #1
    add r5, r5, #1
    subs r4, r4, #1
    bne work
wait:
    bl rx_empty
    bne wait
    ldr r0, [r2]
    str r0, [r2]
    ldr r1, =0x80000000
    mov r2, #0
forever:
    strb r2, [r1]
    b forever

@ Z clear while the receive FIFO is empty.
rx_empty:
    ldr r0, [r1]
    tst r0, #(1 << 22)
    bx lr
