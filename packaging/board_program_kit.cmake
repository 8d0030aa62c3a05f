# The template for board programs as an install puts it, so that a user builds a board program
# against the installed kit without a source checkout:
#
#   share/boardkit/boardprog/   board_program.cmake, the linker script, the start-up, the PE
#                               headers and the headers a board program includes
#   share/boardkit/cmake/       the CMake package: find_package(boardkit) includes
#                               board_program.cmake, which gives kit_add_board_program()
#
# Each file keeps its path from the top of this tree under share/boardkit/, so the includes
# between the installed files hold as they do here. A header for board programs is one more entry
# of KIT_BOARD_PROGRAM_HEADERS, wherever in the tree it lives.
set(KIT_BOARD_PROGRAM_HEADERS
  boardprog/board_io.h
  boardprog/board_map.h)
set(KIT_BOARD_PROGRAM_FILES
  boardprog/board_program.cmake
  boardprog/board_program.ld
  boardprog/start.S
  boardprog/pe_header.S
  ${KIT_BOARD_PROGRAM_HEADERS})

set(kit_data_dir ${CMAKE_INSTALL_DATADIR}/boardkit)
foreach(file IN LISTS KIT_BOARD_PROGRAM_FILES)
  get_filename_component(folder ${file} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${kit_data_dir}/${folder})
endforeach()

# The package's version is the kit's; what it holds runs on no host, so any host may use it.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/boardkitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/boardkitConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/boardkitConfigVersion.cmake
  DESTINATION ${kit_data_dir}/cmake)
