/* The board's map: where RAM, FLASH and the system registers are, the registers and their bits,
   the configuration word, the FLASH layout and the FLASH parts' command set. The one place these
   numbers are written: the boot program, the board model, download, board programs (through
   board_io.h) and the boot program's linker script read them from here; board_program.ld, which
   a program links with as it is, writes its few numbers again and a test holds them to these.

   Plain numbers only, so that C, C++, assembly and a linker script sent through the C
   preprocessor (`-E -P -x assembler-with-cpp`) all take it. In C and C++ a number is an
   unsigned int, 32 bits on the board and on the host; assembly and linker scripts know no
   suffix, and there (__ASSEMBLER__) the numbers stand bare. Expressions keep to what all four
   understand: + - * << | and parentheses. */
#ifndef BOARD_MAP_H
#define BOARD_MAP_H

#ifdef __ASSEMBLER__
#define BOARD_U32(n) n
#else
#define BOARD_U32(n) n##u
#endif

/* ---- Memory map ---------------------------------------------------------------------------- */

/* Static RAM, 38,400 bytes. The ROM loader puts the boot program at its first byte; a program's
   stack starts at its top. */
#define RAM_BASE BOARD_U32(0x10000000)
#define RAM_SIZE BOARD_U32(0x9600)

/* FLASH: two banks of 8 MB, bank 1 directly behind bank 0. The normal boot starts the core at
   the first byte of bank 0. */
#define FLASH_BASE BOARD_U32(0x70000000)
#define FLASH_BANKS BOARD_U32(2)
#define FLASH_BANK_SIZE BOARD_U32(0x00800000) /* also the address bit that selects bank 1 */
#define FLASH_SIZE (FLASH_BANKS * FLASH_BANK_SIZE)

/* The system register block. The registers below are all it holds; the rest of its addresses
   answer nothing. */
#define REGISTERS_BASE BOARD_U32(0x80000000)
#define REGISTERS_SIZE BOARD_U32(0x800)

/* ---- Core clock ----------------------------------------------------------------------------
   The clock the board's core runs at as the simulated board models it: 36.864 MHz, ten times the
   3.6864 MHz the UART's LINE_CLOCK divides down from. No document of the board gives its clock, so
   a real board may run at another (download --sim-cpu-clock and boardsim --cpu-clock try others).
   The board has no timer: a program knows time only by the cycles of what it runs (board_io.h's
   delay_us). */
#define CORE_CLOCK_HZ BOARD_U32(36864000)
/* The wait states of every FLASH bus cycle at CORE_CLOCK_HZ: the parts' 90 ns read access spans
   four cycles of the clock. A 32-bit access over the 16-bit bus is two bus cycles, each waiting. */
#define FLASH_WAIT_STATES BOARD_U32(3)

/* ---- System registers ----------------------------------------------------------------------
   Each a 32-bit word unless named a byte. Ports 0 to 3 are one byte each of the port words and
   take byte accesses; a set bit of a direction register makes its pin an output. */

#define REG_PORT_DATA (REGISTERS_BASE + 0x000) /* ports 0 to 3, one byte each */
#define REG_PORT0_DATA (REG_PORT_DATA + 0)     /* the eight lamps, lamp k on pin k */
#define REG_PORT3_DATA (REG_PORT_DATA + 3)
#define PORT3_PIN0 BOARD_U32(0x01) /* the pin the boot program's completion signal toggles */
#define REG_PORT_DIR (REGISTERS_BASE + 0x040) /* their direction registers, one byte each */
#define REG_PORT0_DIR (REG_PORT_DIR + 0)
#define REG_PORT3_DIR (REG_PORT_DIR + 3)
#define PORT_ALL_OUTPUTS BOARD_U32(0xFF) /* a port's direction byte: every pin an output */
/* Port 4: data and direction, written as words. */
#define REG_PORT4_DATA (REGISTERS_BASE + 0x080)
#define REG_PORT4_DIR (REGISTERS_BASE + 0x0C0)

/* System status (read only). */
#define REG_SYS_STATUS (REGISTERS_BASE + 0x140)
#define STATUS_RX_EMPTY (BOARD_U32(1) << 22) /* the UART holds no received byte */
#define STATUS_TX_FULL (BOARD_U32(1) << 23)  /* the UART cannot take another byte to send */
/* Bits 27-28: the straps of the FLASH data bus width. Bit 28 alone is a 16-bit bus; every other
   value a 32-bit bus. */
#define STATUS_BUS_SHIFT BOARD_U32(27)
#define STATUS_BUS_WIDTH (BOARD_U32(3) << STATUS_BUS_SHIFT)
#define STATUS_BUS_16 (BOARD_U32(2) << STATUS_BUS_SHIFT)

/* System configuration (a word write), before any access to the FLASH, of the one configuration
   the board runs with. */
#define REG_SYS_CONFIG (REGISTERS_BASE + 0x180)
#define SYS_CONFIG_WORD BOARD_U32(0x00000014)

/* UART data: bits 0-7 the byte; on reading, the bits above are flags. */
#define REG_UART_DATA (REGISTERS_BASE + 0x480)
#define UART_DATA_BYTE BOARD_U32(0xFF)
/* UART line configuration: the divisor N in bits 0-15 (the speed is LINE_CLOCK / (N + 1) bit/s)
   and the frame format above it. */
#define REG_UART_LINE (REGISTERS_BASE + 0x4C0)
#define LINE_DIVISOR_MASK BOARD_U32(0x0000FFFF)
#define LINE_FORMAT_MASK BOARD_U32(0xFFFF0000)
#define LINE_8N1 BOARD_U32(0x00070000) /* bits 16-18: 8 data bits, no parity, 1 stop bit */
#define LINE_CLOCK BOARD_U32(230400)   /* bit/s at divisor 0 */

/* ---- FLASH ---------------------------------------------------------------------------------
   Every bank is built of 16-bit parts with the Intel/Sharp command set in the bottom boot-block
   layout: one part on a 16-bit data bus, or two side by side on a 32-bit bus (the low halfword of
   every word one part, the high halfword the other). */

/* The blocks of a part, in its 16-bit words: eight parameter blocks at the bottom, then main
   blocks up to its end. */
#define FLASH_PARAMETER_BLOCKS BOARD_U32(8)
#define FLASH_PARAMETER_BLOCK_WORDS BOARD_U32(0x1000)
#define FLASH_MAIN_BLOCK_WORDS BOARD_U32(0x8000)
/* The same blocks as the 32-bit bus sees them, in bytes: a word of each part. The 16-bit bus sees
   half of each, and either bus a bank of FLASH_BANK_SIZE. */
#define FLASH_PARAMETER_BLOCK_32 (FLASH_PARAMETER_BLOCK_WORDS * 4)
#define FLASH_MAIN_BLOCK_32 (FLASH_MAIN_BLOCK_WORDS * 4)

/* Command bytes. A part takes a command on the low byte of its halfword; on the 32-bit bus the
   same byte goes to both parts at once (bits 0-7 and 16-23 of the word). */
#define FLASH_CMD_READ_ARRAY BOARD_U32(0xFF)    /* back to reading the memory array */
#define FLASH_CMD_READ_STATUS BOARD_U32(0x70)   /* read the status register */
#define FLASH_CMD_CLEAR_STATUS BOARD_U32(0x50)  /* clear the status register's error bits */
#define FLASH_CMD_ERASE_SETUP BOARD_U32(0x20)   /* block erase, confirmed by FLASH_CMD_CONFIRM */
#define FLASH_CMD_PROGRAM_SETUP BOARD_U32(0x40) /* word program: the data write follows */
#define FLASH_CMD_PROGRAM_SETUP_ALT BOARD_U32(0x10) /* the same, by its second code */
/* Block lock setup, then at an address in the block: FLASH_CMD_LOCK locks it, FLASH_CMD_CONFIRM
   unlocks it, FLASH_CMD_LOCK_DOWN locks it down. */
#define FLASH_CMD_LOCK_SETUP BOARD_U32(0x60)
#define FLASH_CMD_CONFIRM BOARD_U32(0xD0) /* erase confirm, and the unlock's second cycle */
#define FLASH_CMD_LOCK BOARD_U32(0x01)
#define FLASH_CMD_LOCK_DOWN BOARD_U32(0x2F)
#define FLASH_CMD_READ_IDENTIFIER BOARD_U32(0x90)
#define FLASH_CMD_QUERY BOARD_U32(0x98)
#define FLASH_CMD_SUSPEND BOARD_U32(0xB0) /* erase or program suspend */

/* Status register bits of a part. A bad command sequence sets both error bits. */
#define FLASH_SR_READY BOARD_U32(0x80)         /* SR7: the write state machine is ready */
#define FLASH_SR_ERASE_ERROR BOARD_U32(0x20)   /* SR5: an erase failed */
#define FLASH_SR_PROGRAM_ERROR BOARD_U32(0x10) /* SR4: a program failed */
#define FLASH_SR_LOCKED BOARD_U32(0x02)        /* SR1: refused, the block is locked */

#endif
