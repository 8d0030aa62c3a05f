@ A program for the normal boot, run from FLASH at 0x70000000: it keeps the status word it
@ started with at 0x10000000, lights lamps 0 and 3, sends its text from FLASH on the UART at the
@ reset speed (9600 bit/s), lights lamps 4 to 7 instead, and stops in a loop that touches
@ nothing.
    .arm
    .text
_start:
    mrs r0, cpsr
    ldr r1, =0x10000000
    str r0, [r1]
    ldr r4, =0x80000000     @ port 0 data
    ldr r5, =0x80000040     @ port 0 direction
    mov r0, #0xFF
    strb r0, [r5]
    mov r0, #0x09
    strb r0, [r4]
    ldr r6, =0x80000140     @ status
    ldr r7, =0x80000480     @ UART data
    adr r8, text
next:
    ldrb r1, [r8], #1
    cmp r1, #0
    beq sent
wait_tx:
    ldr r0, [r6]
    tst r0, #(1 << 23)      @ transmit FIFO full
    bne wait_tx
    str r1, [r7]
    b next
sent:
    mov r0, #0xF0
    strb r0, [r4]
    b .
    .ltorg
text:
    .asciz "hi from FLASH\n"
