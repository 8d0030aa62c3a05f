/* Layout of the board boot program. The board's serial loader puts the 2048-byte image at the
   start of RAM and jumps to its first byte; the program runs in place. Right behind the image
   comes block_buffer, on a 1 KiB page of its own: the simulated board's emulator checks every
   store into a page it has run code from for code to throw away, which makes each byte stored
   next to code cost as much as a hundred instructions. Behind it the CRC table of the service
   commands, away from code for the same reason. The stack grows down from the top of RAM.
   IMAGE_SIZE (what the serial loader takes) and BLOCK_LENGTH come from the build, which reads
   them from protocol/.

   The build sends this script through the C preprocessor (as assembler-with-cpp) for the RAM's
   place and size from the board map; the linker does not take it as it is. */

#include "boardprog/board_map.h"

ENTRY(boot_entry)

CODE_BUDGET = 2048;        /* code and constants may take no more: the whole image, which the
                              service commands nearly fill */
STACK_ROOM  = 256;         /* the deepest call chain needs a few words */
stack_top   = RAM_BASE + RAM_SIZE;

MEMORY
{
  ram (rwx) : ORIGIN = RAM_BASE, LENGTH = RAM_SIZE
}

SECTIONS
{
  .image :
  {
    KEEP(*(.text.entry))
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)  /* linker veneers, empty for ARM-only code */
  } > ram
  image_end = .;

  .bss RAM_BASE + IMAGE_SIZE (NOLOAD) :
  {
    *(.bss.block_buffer)
    block_buffer_end = .;
    *(.bss.crc_table)
  } > ram
  bss_end = .;

  /* Sections that would mean a writable variable, a global offset table or an indirect call
     through the linker: none may hold anything. */
  .forbidden (NOLOAD) :
  {
    *(.data .data.* .bss .bss.* COMMON .got .got.* .iplt .igot.plt .rel.iplt .rel.dyn)
  } > ram

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .comment 0 : { *(.comment) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }
}

ASSERT(boot_entry == RAM_BASE, "the entry must be the first byte of the image")
ASSERT(image_end - RAM_BASE <= CODE_BUDGET, "code and constants exceed their budget")
ASSERT(image_end - RAM_BASE <= IMAGE_SIZE, "code and constants exceed the image")
ASSERT(block_buffer == RAM_BASE + IMAGE_SIZE, "block_buffer must start right behind the image")
ASSERT(block_buffer_end - block_buffer == BLOCK_LENGTH, "block_buffer must be one block long")
ASSERT(SIZEOF(.forbidden) == 0, "the program may have no variables besides block_buffer and crc_table")
ASSERT(bss_end + STACK_ROOM <= stack_top, "no room left for the stack")
ASSERT(bss_end <= RAM_BASE + STAGE_OFFSET, "the second stage's place must be free")
