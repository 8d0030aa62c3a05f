@ Halfword and word accesses at the top of RAM (the stack's page), then "k" (or "f") on the UART
@ and a loop that branches to itself for ever.
    .arm
    .text
_start:
    ldr sp, =0x10009600
    ldr r4, =0x100095F8
    mov r0, #0
    str r0, [r4]                @ RAM holds no known value at power-up
    ldr r1, =0x12345678
    push {r1}                   @ 0x100095FC
    ldr r2, =0x100095FE
    ldrh r3, [r2]               @ 0x1234
    strh r3, [r2, #-4]          @ 0x100095FA
    ldr r4, =0x100095F8
    ldr r5, [r4]                @ 0x12340000 | the zero stored at 0x100095F8..9
    pop {r6}
    cmp r6, r1
    bne fail
    ldr r7, =0x12340000
    cmp r5, r7
    bne fail
    mov r0, #'k'
    b report
fail:
    mov r0, #'f'
report:
    ldr r1, =0x80000480
    str r0, [r1]
    b .
