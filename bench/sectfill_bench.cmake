# Sectfill against `objcopy -O binary` on an executable with a 64 MiB initialised section.
find_program(SECTFILL_BENCH_CC i686-w64-mingw32-gcc REQUIRED)
find_program(SECTFILL_BENCH_OBJCOPY objcopy REQUIRED)
set(sectfill_bench_exe ${CMAKE_CURRENT_BINARY_DIR}/sectfill_big.exe)
add_custom_command(OUTPUT ${sectfill_bench_exe}
  COMMAND ${SECTFILL_BENCH_CC} -O1 -s -o ${sectfill_bench_exe}
          ${CMAKE_CURRENT_SOURCE_DIR}/sectfill_big.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sectfill_big.c VERBATIM)

add_executable(sectfill_bench ${CMAKE_CURRENT_SOURCE_DIR}/sectfill_bench.cpp)
target_link_libraries(sectfill_bench PRIVATE kit_test_support kit_warnings)

add_custom_target(sectfill_bench_run
  COMMAND sectfill_bench $<TARGET_FILE:Sectfill> ${SECTFILL_BENCH_OBJCOPY} ${sectfill_bench_exe}
          ${CMAKE_CURRENT_BINARY_DIR}/sectfill_bench_work
  DEPENDS sectfill_bench Sectfill ${sectfill_bench_exe}
  USES_TERMINAL VERBATIM)
add_dependencies(bench sectfill_bench_run)
