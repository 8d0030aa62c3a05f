# kit_add_board_program(NAME SOURCES file.c|file.S ... [INCLUDE_DIRECTORIES dir ...])
#
# Builds a program for the board's ARM core, to run from its FLASH: NAME.elf, linked with the
# start-up code and the PE headers of this folder by board_program.ld, and NAME.exe, the PE
# executable that Sectfill turns into the image for download. The sources are C (C11,
# freestanding: no C library) or assembly; `#include "board_io.h"` reaches the board's registers.
# Target NAME builds both; its properties BOARD_PROGRAM_ELF and BOARD_PROGRAM_EXE give their
# paths, BOARD_PROGRAM_SOURCES the program's own sources as absolute paths. The ARM cross
# compiler, Debian's gcc-arm-none-eabi, is called directly: the project needs no language of its
# own (project(NAME LANGUAGES NONE) will do).
find_program(KIT_ARM_CC arm-none-eabi-gcc REQUIRED)
find_program(KIT_ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
set(KIT_BOARD_PROGRAM_DIR ${CMAKE_CURRENT_LIST_DIR})

# ARMv4T in ARM state, as the board's core runs it. No library calls: with loops that look like
# a copy or a fill, GCC would otherwise call memcpy and memset, which no program here has.
set(KIT_BOARD_PROGRAM_FLAGS
  -marm -mcpu=arm7tdmi -Os -ffreestanding -ffunction-sections -fdata-sections
  -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
  -Wall -Wextra -Wshadow -Wconversion -Werror)

function(kit_add_board_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "SOURCES;INCLUDE_DIRECTORIES")
  if(NOT program_SOURCES)
    message(FATAL_ERROR "kit_add_board_program(${name}) has no SOURCES")
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objects)
  set(linker_script ${KIT_BOARD_PROGRAM_DIR}/board_program.ld)
  set(includes -I${KIT_BOARD_PROGRAM_DIR})
  foreach(dir IN LISTS program_INCLUDE_DIRECTORIES)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND includes -I${dir})
  endforeach()

  set(sources)
  foreach(source IN LISTS program_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()

  set(objects)
  set(index 0)
  foreach(source IN LISTS sources
                 ITEMS ${KIT_BOARD_PROGRAM_DIR}/start.S ${KIT_BOARD_PROGRAM_DIR}/pe_header.S)
    get_filename_component(stem ${source} NAME_WE)
    # Numbered, so that two sources of one name in different folders do not collide.
    set(object ${outdir}/${index}_${stem}.o)
    set(language_flags)
    if(source MATCHES "\\.c$")
      set(language_flags -std=c11)
    endif()
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${KIT_ARM_CC} ${KIT_BOARD_PROGRAM_FLAGS} ${language_flags} ${includes}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${name}: ${stem} for the board"
      VERBATIM)
    list(APPEND objects ${object})
    math(EXPR index "${index} + 1")
  endforeach()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${KIT_ARM_CC} ${KIT_BOARD_PROGRAM_FLAGS} -nostdlib -static -T ${linker_script}
            -Wl,--gc-sections -Wl,--build-id=none -Wl,-Map=${outdir}/${name}.map
            ${objects} -lgcc -o ${elf}
    DEPENDS ${objects} ${linker_script}
    COMMENT "Linking ${name} for the board"
    VERBATIM)
  # The headers, the code from 0x70000000 and the stored data, in the order of their load
  # addresses: the PE file.
  add_custom_command(OUTPUT ${exe}
    COMMAND ${KIT_ARM_OBJCOPY} -O binary ${elf} ${exe}
    DEPENDS ${elf}
    COMMENT "Writing ${name}.exe"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  set_target_properties(${name} PROPERTIES BOARD_PROGRAM_ELF ${elf} BOARD_PROGRAM_EXE ${exe}
                                           BOARD_PROGRAM_SOURCES "${sources}")
endfunction()
