#!/usr/bin/env bash
# make test: each stage in turn, stopping at the first that fails, and at the end the time each
# took, so that the cost of a change to the build or the tests shows at once.
#   test-stages.sh BUILD ASAN_BUILD JOBS
set -uo pipefail
build=$1 asan_build=$2 jobs=$3

names=() seconds=()
stage() {
  local name=$1
  shift
  echo "== $name"
  local start=$SECONDS
  "$@"
  local status=$?
  names+=("$name") seconds+=($((SECONDS - start)))
  if [ $status -ne 0 ]; then
    summary
    echo "make test: '$name' failed." >&2
    exit $status
  fi
}
summary() {
  echo
  echo "Time of each stage:"
  local total=0
  for i in "${!names[@]}"; do
    printf '  %-22s %4d s\n' "${names[$i]}" "${seconds[$i]}"
    total=$((total + seconds[i]))
  done
  printf '  %-22s %4d s\n' "total" "$total"
}

stage "install packages" scripts/install-deps.sh test
stage "format check" make --no-print-directory format-check
stage "plain build" make --no-print-directory build-plain
stage "plain tests" ctest --test-dir "$build" --output-on-failure -j "$jobs"
stage "sanitized build" make --no-print-directory build-asan
# The long tests (label long: the exhaustive sweep and the downloads past 8 MiB) run in the plain
# build only: their twins cover the same behaviour here, where each run costs several times as
# much (tests/CMakeLists.txt names them).
stage "sanitized tests" ctest --test-dir "$asan_build" --output-on-failure -j "$jobs" -LE long
summary
