#!/usr/bin/env bash
# The mutation score of the boot program. Puts each fault of scripts/mutation/faults.txt, one at a
# time, into a copy of the source tree, rebuilds the boot image and the test programs that embed
# it, and runs the boot-code tests, then the end-to-end tests (not the long ones), until the first
# test that fails. Prints a table of the faults and which test caught each, then the score.
#   score.sh [ID...]   only the named faults (all of them without an ID)
#   score.sh --check   only checks that the list is usable on the tree as it is, builds nothing
# The copy and its build live in build-mutation/ (MUTATION_DIR): the user's tree is only read, so
# nothing is left mutated there, not even after Ctrl-C. Each test run's output is kept in
# build-mutation/logs/ID.log.
# Exit status: 0 when every fault not listed as equivalent was caught; 1 when one survived or did
# not build; 2 when the list is stale or wrong, or the tests fail without any fault.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
list=$root/scripts/mutation/faults.txt
work=${MUTATION_DIR:-$root/build-mutation}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
src=$work/src
build=$work/build
logs=$work/logs

# The test programs that run the embedded boot image, in the order they are tried: the boot-code
# tests answer in seconds, the end-to-end tests run download against the simulated board.
test_programs=(tests/bootcode/bootcode_board_tests tests/e2e/e2e_tests)
test_targets=(bootcode_board_tests e2e_tests)
gtest_args=(--gtest_filter=-*_Long*:*_Sweep* --gtest_fail_fast --gtest_brief=1 --gtest_color=no)

# ---- The list -------------------------------------------------------------------------------

ids=() whats=() files=() finds=() replaces=() equivalents=()

list_error() {
    echo "$list:$1: $2" >&2
    exit 2
}

# Appends one line to a field that may span several lines.
join_line() {
    if [ -z "${!1+set}" ]; then
        printf -v "$1" '%s' "$2"
    else
        printf -v "$1" '%s\n%s' "${!1}" "$2"
    fi
}

end_record() {
    [ -n "${id+set}" ] || return 0
    local field
    for field in id what file find replace; do
        [ -n "${!field+set}" ] || list_error "$record_line" "fault ${id:-?} has no $field:"
    done
    local known
    for known in "${ids[@]}"; do
        [ "$known" != "$id" ] || list_error "$record_line" "fault $id is listed twice"
    done
    ids+=("$id") whats+=("$what") files+=("$file") finds+=("$find") replaces+=("$replace")
    equivalents+=("${equivalent:-}")
    unset id what file find replace equivalent
}

read_list() {
    local line number=0 key value
    unset id what file find replace equivalent
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        case $line in
        '#'*) continue ;;
        '') end_record; continue ;;
        esac
        [ -n "${id+set}" ] || record_line=$number
        key=${line%%:*}
        value=${line#*:}
        value=${value# }
        case $key in
        id | what | file | equivalent)
            [ -z "${!key+set}" ] || list_error "$number" "a second $key: in one fault"
            printf -v "$key" '%s' "$value" ;;
        find | replace) join_line "$key" "$value" ;;
        *) list_error "$number" "unknown field '$key'" ;;
        esac
    done <"$list"
    end_record
}

# How often a text occurs in another.
occurrences() {
    local rest=${1//"$2"/}
    echo $(((${#1} - ${#rest}) / ${#2}))
}

# Every find text must be in its file exactly once, in the tree as it is now.
check_list() {
    local i stale=0 text count
    for i in "${!ids[@]}"; do
        if [ ! -f "$root/${files[i]}" ]; then
            echo "stale fault ${ids[i]}: there is no file ${files[i]}" >&2
            stale=1
            continue
        fi
        IFS= read -r -d '' text <"$root/${files[i]}" || true
        count=$(occurrences "$text" "${finds[i]}")
        if [ "$count" -ne 1 ]; then
            echo "stale fault ${ids[i]}: its find text occurs $count times in ${files[i]}:" >&2
            printf '%s\n' "${finds[i]}" | sed 's/^/    | /' >&2
            stale=1
        fi
    done
    [ "$stale" -eq 0 ] || { echo "The fault list is stale: correct $list." >&2; exit 2; }
}

# Keeps the faults named on the command line.
select_faults() {
    [ $# -gt 0 ] || { selected=("${!ids[@]}"); return; }
    local wanted i found
    selected=()
    for wanted in "$@"; do
        found=
        for i in "${!ids[@]}"; do
            [ "${ids[i]}" != "$wanted" ] || { selected+=("$i"); found=1; }
        done
        [ -n "$found" ] || { echo "No fault named '$wanted' in $list." >&2; exit 2; }
    done
}

# ---- The copy of the tree and its build ----------------------------------------------------

# The tracked and the new, not ignored files of the tree, with their times, so that a second run
# rebuilds only what changed. The files the list mutates are touched: a run stopped halfway may
# have left a mutant's build behind them.
copy_tree() {
    mkdir -p "$src" "$logs"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$src"
    local i
    for i in "${!ids[@]}"; do
        touch "$src/${files[i]}"
    done
}

configure() {
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=ON \
        -DKIT_BUILD_BENCH=OFF -DKIT_MAN_PAGES=OFF "${launcher[@]}" >"$logs/configure.log" 2>&1 ||
        { cat "$logs/configure.log" >&2; echo "CMake failed on the copy in $src." >&2; exit 2; }
}

build_tests() {
    cmake --build "$build" -j "$jobs" --target "${test_targets[@]}" >"$1" 2>&1
}

# Runs the test programs until one fails. Sets caught_by to the first failing test (or to the
# program that crashed or ran out of time), empty when all passed.
run_tests() {
    local log=$1 program output failed status
    caught_by=
    : >"$log"
    for program in "${test_programs[@]}"; do
        status=0
        output=$( (cd "$build/$(dirname "$program")" &&
            timeout --kill-after=10 "$time_limit" "./$(basename "$program")" "${gtest_args[@]}") 2>&1) ||
            status=$?
        printf '%s\n' "$output" >>"$log"
        [ "$status" -ne 0 ] || continue
        failed=$(printf '%s\n' "$output" | sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' | head -n 1)
        if [ -n "$failed" ]; then
            caught_by=$failed
        elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
            caught_by="$(basename "$program") ran out of time"
        else
            caught_by="$(basename "$program") ended with status $status"
        fi
        return
    done
}

# ---- One fault -----------------------------------------------------------------------------

mutated_file=
pristine=

restore() {
    [ -n "$mutated_file" ] || return 0
    printf '%s' "$pristine" >"$mutated_file"
    mutated_file=
}
trap 'restore; exit 130' INT
trap 'restore; exit 143' TERM
trap restore EXIT

# Writes fault i into the copy; the text before and after the find text stays as it is.
apply() {
    local i=$1
    mutated_file=$src/${files[i]}
    IFS= read -r -d '' pristine <"$mutated_file" || true
    local before=${pristine%%"${finds[i]}"*} after=${pristine#*"${finds[i]}"}
    printf '%s' "$before${replaces[i]}$after" >"$mutated_file"
}

# ---- The run -------------------------------------------------------------------------------

seconds_as_text() {
    printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

read_list
check_list
if [ "${1:-}" = --check ]; then
    echo "The ${#ids[@]} faults of $list fit the tree."
    exit 0
fi
select_faults "$@"
started=$SECONDS

echo "== Copying the tree to $src and building the tests there" >&2
copy_tree
configure
build_tests "$logs/build.log" || { cat "$logs/build.log" >&2; echo "The unmutated tree does not build." >&2; exit 2; }
echo "== The tests without any fault" >&2
time_limit=600
baseline_start=$SECONDS
run_tests "$logs/unmutated.log"
if [ -n "$caught_by" ]; then
    echo "The tests fail without any fault ($caught_by): see $logs/unmutated.log." >&2
    exit 2
fi
# A fault that makes the board hang is caught by the time limit: a few times the normal run.
baseline=$((SECONDS - baseline_start))
time_limit=$((3 * baseline + 60))
echo "== They pass in $(seconds_as_text "$baseline"); now ${#selected[@]} faults, one at a time" >&2

results=()
survived=0 unbuilt=0 caught=0 equivalent=0 mislabelled=0
for n in "${!selected[@]}"; do
    i=${selected[n]}
    echo "[$((n + 1))/${#selected[@]}] ${ids[i]}: ${whats[i]}" >&2
    apply "$i"
    log=$logs/${ids[i]}.log
    if ! build_tests "$log"; then
        outcome="DOES NOT BUILD (see $log)"
        unbuilt=$((unbuilt + 1))
    else
        run_tests "$log"
        if [ -n "${equivalents[i]}" ]; then
            if [ -n "$caught_by" ]; then
                outcome="caught by $caught_by, though listed as equivalent"
                mislabelled=$((mislabelled + 1))
            else
                outcome="equivalent"
                equivalent=$((equivalent + 1))
            fi
        elif [ -n "$caught_by" ]; then
            outcome="caught by $caught_by"
            caught=$((caught + 1))
        else
            outcome="SURVIVED"
            survived=$((survived + 1))
        fi
    fi
    restore
    results+=("$i"$'\t'"$outcome")
    echo "    $outcome" >&2
done

# The copy is left as the user's tree is; the next build there remakes the boot image.
echo
printf '%-28s %-26s %s\n' fault file outcome
for result in "${results[@]}"; do
    i=${result%%$'\t'*}
    printf '%-28s %-26s %s\n' "${ids[i]}" "${files[i]}" "${result#*$'\t'}"
done
echo
for result in "${results[@]}"; do
    i=${result%%$'\t'*}
    case ${result#*$'\t'} in
    SURVIVED | DOES*) echo "Not caught: ${ids[i]}: ${whats[i]}" ;;
    equivalent) echo "Equivalent: ${ids[i]}: ${equivalents[i]}" ;;
    esac
done
counted=$((${#results[@]} - equivalent))
echo "Mutation score: $((caught + mislabelled)) of $counted faults caught" \
    "($equivalent equivalent, $survived survived, $unbuilt did not build)" \
    "in $(seconds_as_text $((SECONDS - started)))."
[ "$mislabelled" -eq 0 ] || echo "Faults listed as equivalent were caught: remove their equivalent: line."
[ "$survived" -eq 0 ] && [ "$unbuilt" -eq 0 ]
