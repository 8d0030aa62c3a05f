@ Waits for a received byte for at most 100,000 rounds of its poll, then sends "T" (the wait ran
@ out) or the byte it got, and stops in the endless store loop.
    .arm
    .text
_start:
    ldr r1, =0x80000140     @ status
    ldr r2, =0x80000480     @ UART data
    ldr r3, =100000
wait:
    ldr r0, [r1]
    tst r0, #(1 << 22)      @ receive FIFO empty
    beq got
    subs r3, r3, #1
    bne wait
    mov r0, #'T'
    str r0, [r2]
    b halt
got:
    ldr r0, [r2]
    str r0, [r2]
halt:
    ldr r1, =0x80000000
    mov r2, #0
forever:
    strb r2, [r1]
    b forever
