# download --sim of a 1 MiB image at 115200 bit/s, on both FLASH buses with the parts' typical and
# worst-case times: how much faster than real
# time the simulation runs, how long each stage takes on the virtual clock, how close the block
# stage comes to the line's limit, and how much memory the program needs.
add_executable(sim_download_bench sim_download_bench.cpp)
target_link_libraries(sim_download_bench PRIVATE kit_test_support kit_warnings)
target_compile_definitions(sim_download_bench PRIVATE DOWNLOAD_PATH="$<TARGET_FILE:download>")
add_custom_target(run_sim_download_bench
  COMMAND sim_download_bench 32 typical
  COMMAND sim_download_bench 16 typical
  COMMAND sim_download_bench 32 worst
  COMMAND sim_download_bench 16 worst
  DEPENDS sim_download_bench download
  USES_TERMINAL)
add_dependencies(bench run_sim_download_bench)
