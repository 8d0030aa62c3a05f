# Programs a 1 MiB image through the simulated board with the real boot code, on both buses.
add_executable(boardsim_download_bench boardsim_download_bench.cpp)
target_link_libraries(boardsim_download_bench PRIVATE kit_board kit_board_test_support kit_test_support kit_boot_code kit_warnings)
add_custom_target(run_boardsim_download_bench
  COMMAND boardsim_download_bench 32
  COMMAND boardsim_download_bench 16
  DEPENDS boardsim_download_bench
  USES_TERMINAL)
add_dependencies(bench run_boardsim_download_bench)
