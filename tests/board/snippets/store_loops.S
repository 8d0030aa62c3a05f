@ The shape of a completion signal: 3 x (5000 stores of 0xFF, 5000 stores of 0x00) to a port,
@ a read-modify-write pulse, then the endless store loop.
    .arm
    .text
_start:
    ldr r1, =0x80000003
    mov r4, #3
pulse:
    mov r2, #0xFF
    ldr r3, =5000
high:
    strb r2, [r1]
    subs r3, r3, #1
    bne high
    mov r2, #0
    ldr r3, =5000
low:
    strb r2, [r1]
    subs r3, r3, #1
    bne low
    subs r4, r4, #1
    bne pulse
    ldrb r2, [r1]
    orr r2, r2, #1
    strb r2, [r1]
    ldr r1, =0x80000000
    mov r2, #0
forever:
    strb r2, [r1]
    b forever
