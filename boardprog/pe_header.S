/* The headers of the PE executable that carries a board program to Sectfill: an MZ header whose
   only use is to point at the PE signature, the file header for an ARM image (machine 0x01C0),
   the 32-bit optional header and three section headers: .text (code and constants), .data (the
   stored copy of the initialised data) and .bss (the zero-initialised data). The lengths and
   places come from board_program.ld, which links these headers in the 512 bytes in front of the
   code, so that the file's byte 512 + k is the image's byte k.

   Nothing here depends on the time or the place of the build: two builds give the same file. */

    .section .pe_headers, "a", %progbits

    .equ PE_MACHINE_ARM, 0x01C0          /* ARM little-endian, ARM state code */
    .equ PE_SECTIONS, 3
    .equ PE_OPTIONAL_HEADER_SIZE, 224    /* PE32 with all sixteen data directories */
    .equ PE_DATA_DIRECTORIES, 16
    /* relocations stripped, executable, line numbers and local symbols stripped, 32-bit */
    .equ PE_FILE_CHARACTERISTICS, 0x010F
    .equ PE32_MAGIC, 0x010B
    .equ PE_SUBSYSTEM_NATIVE, 1          /* runs without an operating system's subsystem */
    .equ SCN_CODE, 0x60000020            /* code, execute, read */
    .equ SCN_DATA, 0xC0000040            /* initialised data, read, write */
    .equ SCN_BSS, 0xC0000080             /* zero-initialised data, read, write */

pe_file:
    /* MZ header: the magic and, at 0x3C, the offset of the PE signature. */
    .ascii  "MZ"
    .space  0x3C - (. - pe_file)
    .long   pe_signature - pe_file

pe_signature:
    .ascii  "PE\0\0"

    /* File header */
    .short  PE_MACHINE_ARM
    .short  PE_SECTIONS
    .long   0                            /* time stamp: none, for builds that repeat */
    .long   0                            /* no symbol table */
    .long   0
    .short  PE_OPTIONAL_HEADER_SIZE
    .short  PE_FILE_CHARACTERISTICS

optional_header:
    .short  PE32_MAGIC
    .byte   0, 0                         /* linker version */
    .long   __pe_text_size               /* size of code */
    .long   __pe_data_size               /* size of initialised data */
    .long   __pe_bss_size                /* size of zero-initialised data */
    .long   __pe_entry                   /* entry point: 0, the first byte of FLASH */
    .long   0                            /* base of code */
    .long   __pe_data_rva                /* base of data */
    .long   __pe_image_base
    .long   __pe_headers                 /* section alignment */
    .long   __pe_headers                 /* file alignment */
    .short  4, 0                         /* operating system version */
    .short  0, 0                         /* image version */
    .short  4, 0                         /* subsystem version */
    .long   0
    .long   __pe_image_size
    .long   __pe_headers                 /* size of the headers in the file */
    .long   0                            /* checksum: none */
    .short  PE_SUBSYSTEM_NATIVE
    .short  0                            /* DLL characteristics */
    .long   0, 0, 0, 0                   /* stack and heap: the program sets its own */
    .long   0                            /* loader flags */
    .long   PE_DATA_DIRECTORIES
    .space  PE_DATA_DIRECTORIES * 8      /* no imports, exports, relocations or resources */
    .if . - optional_header - PE_OPTIONAL_HEADER_SIZE
    .error "the optional header must be 224 bytes long"
    .endif

    /* Section headers: name, virtual size, relative virtual address, raw data length, raw data
       offset in the file, relocations and line numbers (none), characteristics. */
    .ascii  ".text\0\0\0"
    .long   __pe_text_size, 0, __pe_text_size, __pe_headers
    .long   0, 0
    .short  0, 0
    .long   SCN_CODE

    .ascii  ".data\0\0\0"
    .long   __pe_data_size, __pe_data_rva, __pe_data_size, __pe_data_file_offset
    .long   0, 0
    .short  0, 0
    .long   SCN_DATA

    .ascii  ".bss\0\0\0\0"
    .long   __pe_bss_size, __pe_bss_rva, 0, 0
    .long   0, 0
    .short  0, 0
    .long   SCN_BSS
