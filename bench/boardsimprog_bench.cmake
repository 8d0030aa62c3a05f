# download --device against boardsim --pty for a 1 MiB image at 115200: wall time and the
# downloader's system calls per byte sent (strace -c -f).
find_program(KIT_STRACE strace REQUIRED)
add_executable(boardsim_pty_bench boardsim_pty_bench.cpp)
target_link_libraries(boardsim_pty_bench PRIVATE kit_test_support kit_warnings)
add_custom_target(run_boardsim_pty_bench
  COMMAND boardsim_pty_bench $<TARGET_FILE:boardsim> $<TARGET_FILE:download> ${KIT_STRACE}
          ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS boardsim_pty_bench boardsim download
  USES_TERMINAL
  COMMENT "download --device against boardsim --pty, 1 MiB at 115200 (about four minutes)")
add_dependencies(bench run_boardsim_pty_bench)
