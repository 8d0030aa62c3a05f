# serput writing a 256 MiB file through /0 /f: against cp of the same file.
add_executable(serput_bench serput_bench.cpp)
target_link_libraries(serput_bench PRIVATE kit_test_support kit_warnings)
add_custom_target(bench_serput
  COMMAND serput_bench $<TARGET_FILE:serput> ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS serput_bench serput
  USES_TERMINAL
  COMMENT "serput /0 /f: against cp, 256 MiB")
add_dependencies(bench bench_serput)
