/* Layout of a program that the board runs from its FLASH, and of the PE executable that carries
   it to Sectfill.

   The board starts the first instruction at 0x70000000, the first byte of FLASH, in ARM state,
   supervisor mode, interrupts off. Code and constants stay in FLASH; initialised data is stored
   in FLASH behind them and copied to RAM by the start-up code (start.S), which also clears the
   zero-initialised data and puts the stack at the top of RAM.

   The PE headers (pe_header.S) are linked in the 512 bytes in front of 0x70000000, so that
   `objcopy -O binary` writes them first and every loaded byte at 512 + its offset from
   0x70000000. The PE's image base is 0x70000000 and each section's relative virtual address is
   its offset in FLASH: Sectfill's image is the FLASH contents from its first byte. */

ENTRY(_start)

/* The board map's numbers (board_map.h), written here since a program links with this script as
   it is; the tests hold them to the map. */
FLASH_BASE   = 0x70000000;
FLASH_SIZE   = 16M;        /* two banks of 8 MB */
RAM_BASE     = 0x10000000;
RAM_SIZE     = 0x9600;     /* 38,400 bytes */

IMAGE_BASE   = FLASH_BASE;
PE_HEADERS   = 0x200;      /* room for the PE headers in front of the code; also the file and
                              section alignment of the PE */
STACK_ROOM   = 0x400;      /* the least the stack is left between the data and the top of RAM */

MEMORY
{
  headers (r) : ORIGIN = FLASH_BASE - PE_HEADERS, LENGTH = PE_HEADERS
  flash (rx)  : ORIGIN = FLASH_BASE, LENGTH = FLASH_SIZE
  ram (rwx)   : ORIGIN = RAM_BASE, LENGTH = RAM_SIZE
}

SECTIONS
{
  .pe_headers :
  {
    KEEP(*(.pe_headers))
  } > headers

  .text :
  {
    KEEP(*(.text.start))
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)  /* linker veneers, empty for ARM-only code */
  } > flash

  /* Stored in FLASH at the next PE section boundary, used in RAM. */
  .data : AT(ALIGN(IMAGE_BASE + SIZEOF(.text), PE_HEADERS)) ALIGN(4)
  {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > ram
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > ram

  __stack_top = RAM_BASE + RAM_SIZE;

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .comment 0 : { *(.comment) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }
}

/* The numbers pe_header.S writes into the headers. Sections start on PE_HEADERS boundaries of
   the image; the raw data lengths are exact (not rounded up), so the file ends with the last
   byte of initialised data. The zero-initialised data lives in RAM and has no bytes in FLASH:
   its header gives its length, at the end of the image, where Sectfill's zeros stand for it. */
__pe_image_base = IMAGE_BASE;
__pe_entry      = _start - IMAGE_BASE;
__pe_text_size  = SIZEOF(.text);
__pe_data_rva   = LOADADDR(.data) - IMAGE_BASE;
__pe_data_size  = SIZEOF(.data);
__pe_data_file_offset = PE_HEADERS + __pe_data_rva;
__pe_bss_rva    = ALIGN(__pe_data_rva + __pe_data_size, PE_HEADERS);
__pe_bss_size   = SIZEOF(.bss);
__pe_image_size = ALIGN(__pe_bss_rva + __pe_bss_size, PE_HEADERS);
__pe_headers    = PE_HEADERS;

ASSERT(_start == IMAGE_BASE, "start.S must come first: the entry is the first byte of FLASH")
ASSERT(SIZEOF(.pe_headers) <= PE_HEADERS, "the PE headers take more than their room")
ASSERT(LOADADDR(.data) % PE_HEADERS == 0, "the stored data must start on a PE section boundary")
ASSERT(__bss_end + STACK_ROOM <= __stack_top, "the data leave no room for the stack")
