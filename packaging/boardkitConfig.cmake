# The board FLASH kit's CMake package, for a project that builds programs for the board:
#
#   cmake_minimum_required(VERSION 3.25)
#   project(myprog LANGUAGES NONE)   # the ARM cross compiler is called directly
#   find_package(boardkit REQUIRED)
#   kit_add_board_program(prog SOURCES prog.c)   # writes prog.elf and prog.exe
#
# The template (linker script, start-up, PE headers, board_io.h) is installed beside this folder.
include(${CMAKE_CURRENT_LIST_DIR}/../boardprog/board_program.cmake)
