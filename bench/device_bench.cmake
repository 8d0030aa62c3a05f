# download --device over a pseudo-terminal against a scripted board: wall time, the host's system
# calls per byte sent in the block stage (counted by strace), and the length of a reply try.
add_executable(device_bench device_bench.cpp)
target_link_libraries(device_bench PRIVATE kit_download kit_download_sim kit_test_support kit_warnings)
add_custom_target(bench_device
  COMMAND device_bench ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS device_bench
  USES_TERMINAL
  COMMENT "download --device over a pseudo-terminal, 1 MiB")
add_dependencies(bench bench_device)
