@ Echoes every byte it receives, plus one, and counts them in r8. Polls the status word like
@ the boot code does.
    .arm
    .text
_start:
    ldr r4, =0x80000140     @ status
    ldr r5, =0x80000480     @ UART data
    mov r8, #0
wait_rx:
    ldr r0, [r4]
    tst r0, #(1 << 22)      @ receive FIFO empty
    bne wait_rx
    ldr r1, [r5]
    and r1, r1, #0xFF
    add r1, r1, #1
    and r1, r1, #0xFF
wait_tx:
    ldr r0, [r4]
    tst r0, #(1 << 23)      @ transmit FIFO full
    bne wait_tx
    str r1, [r5]
    add r8, r8, #1
    b wait_rx
