#!/usr/bin/env bash
# make campaign: the line-fault campaign of the end-to-end tests (tests/e2e/
# line_fault_campaign_test.cpp) with RUNS seeded runs in all instead of its lean sample, SEED
# choosing the sample. Its shards run in JOBS processes side by side; each prints what its runs
# came to. The whole output, with the command line of every run that did not end as it must, is
# kept in BUILD/campaign-N.log, one file a process.
#   campaign.sh BUILD JOBS RUNS SEED
set -uo pipefail
build=$1 jobs=$2 runs=$3 seed=$4
tests=$build/tests/e2e/e2e_tests

echo "== Line-fault campaign: $runs runs of seed $seed in $jobs processes"
pids=()
for ((shard = 0; shard < jobs; shard++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
    LINE_FAULT_CAMPAIGN_RUNS=$runs LINE_FAULT_CAMPAIGN_SEED=$seed \
    "$tests" --gtest_filter='Shards/LineFaultCampaign.*:TaskShards/TaskLineFaultCampaign.*' >"$build/campaign-$shard.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
grep -h 'line-fault campaign,' "$build"/campaign-*.log
if [ $status -ne 0 ]; then
  grep -h -A3 'Failure' "$build"/campaign-*.log | head -n 60
  echo "make campaign: some runs did not end as they must; see $build/campaign-*.log." >&2
fi
exit $status
