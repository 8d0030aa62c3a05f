/* Layout of the second stage. The boot program puts it at STAGE_ADDRESS, behind its own image,
   block buffer and CRC tables, and calls its first byte. Code and constants come first, padded
   to whole blocks (the boot program takes a program as a range of whole blocks); behind them
   the decoder's probabilities, the frame buffers, the CRC table and the stage's own stack, all
   below the boot program's stack at the top of RAM; the CRC table and the stack in the boot
   program's buffers. STAGE_OFFSET comes from the build, which
   reads it from protocol/exchange.h; BLOCK_LENGTH and IMAGE_SIZE too.

   The build sends this script through the C preprocessor (as assembler-with-cpp) for the RAM's
   place and size from the board map; the linker does not take it as it is. */

#include "boardprog/board_map.h"

ENTRY(stage_entry)

STAGE_STACK = 1024;      /* the decoder's calls and the FLASH's, a few hundred bytes deep */
BOOT_STACK_ROOM = 256;   /* the boot program's frames under the call of the stage */
STAGE_ADDRESS = RAM_BASE + STAGE_OFFSET;

MEMORY
{
  ram (rwx) : ORIGIN = RAM_BASE, LENGTH = RAM_SIZE
}

SECTIONS
{
  .image STAGE_ADDRESS :
  {
    KEEP(*(.text.entry))
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    . = ALIGN(BLOCK_LENGTH);
  } > ram
  image_end = .;

  .bss (NOLOAD) :
  {
    *(.bss.stage)
  } > ram
  bss_end = .;

  /* While the stage runs, the boot program's block buffer and CRC tables behind its image are
     unused, and its service commands make the tables again for each range: the stage keeps its
     CRC table and its stack there. */
  .scratch RAM_BASE + IMAGE_SIZE (NOLOAD) :
  {
    *(.bss.stage_scratch)
    . = ALIGN(8);
    . += STAGE_STACK;
    stage_stack_top = .;
  } > ram

  .forbidden (NOLOAD) :
  {
    *(.data .data.* .bss .bss.* COMMON .got .got.* .iplt .igot.plt .rel.iplt .rel.dyn)
  } > ram

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .comment 0 : { *(.comment) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }
}

ASSERT(stage_entry == STAGE_ADDRESS, "the entry must be the first byte of the stage")
ASSERT(SIZEOF(.forbidden) == 0, "the stage may have no variables outside .bss.stage")
ASSERT(stage_stack_top <= STAGE_ADDRESS, "the stage's scratch must stay behind the boot program")
ASSERT(bss_end + BOOT_STACK_ROOM <= RAM_BASE + RAM_SIZE, "the stage leaves the boot program no stack")
