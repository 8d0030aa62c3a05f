# download --compress on 1 MiB of real ARM code (the armel glibc's .text) and of random bytes at
# 115200 bit/s, on both FLASH buses with the parts' typical and worst-case times, in virtual time
# with the board's core time, beside the whole download of today and each case's goal.
add_executable(compressed_blocks_bench compressed_blocks_bench.cpp sim_run_seconds.cpp)
target_link_libraries(compressed_blocks_bench PRIVATE kit_test_support kit_download kit_warnings)
add_dependencies(compressed_blocks_bench kit_arm_corpus)
target_compile_definitions(compressed_blocks_bench PRIVATE DOWNLOAD_PATH="$<TARGET_FILE:download>"
  KIT_ARM_CORPUS="${KIT_ARM_CORPUS}")
add_custom_target(run_compressed_blocks_bench
  COMMAND compressed_blocks_bench 32 typical
  COMMAND compressed_blocks_bench 16 typical
  COMMAND compressed_blocks_bench 32 worst
  DEPENDS compressed_blocks_bench download
  USES_TERMINAL)
add_dependencies(bench run_compressed_blocks_bench)
