# download's tasks besides a whole download (--only-changed, --verify, --read) on a 1 MiB image at
# 115200 bit/s, on both FLASH buses with the parts' typical and worst-case times, in virtual time
# with the board's core time, beside today's whole download and each task's goal.
add_executable(flash_service_bench flash_service_bench.cpp sim_run_seconds.cpp)
target_link_libraries(flash_service_bench PRIVATE kit_test_support kit_warnings)
target_compile_definitions(flash_service_bench PRIVATE DOWNLOAD_PATH="$<TARGET_FILE:download>")
add_custom_target(run_flash_service_bench
  COMMAND flash_service_bench 32 typical
  COMMAND flash_service_bench 16 typical
  COMMAND flash_service_bench 32 worst
  DEPENDS flash_service_bench download
  USES_TERMINAL)
add_dependencies(bench run_flash_service_bench)
