#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user finds there: each program
# answers, the manual pages (when the build made them) and the completion with its links.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in download serput Sectfill boardsim; do
    "$prefix/bin/$program" --version >/dev/null || fail "$program --version exits with $?"
done

if [[ -e $build/docs/man/download.1.gz ]]; then
    for program in download serput Sectfill boardsim; do
        page=$prefix/share/man/man1/$program.1.gz
        sections=$(gzip -dc "$page" | grep '^\.SH' || true)
        for section in NAME SYNOPSIS OPTIONS 'EXIT STATUS' EXAMPLES; do
            grep -qx "\.SH $section" <<<"$sections" || fail "$page has no section $section"
        done
    done
fi

completions=$prefix/share/bash-completion/completions
for program in download serput Sectfill boardsim; do
    [[ $(readlink "$completions/$program") == boardkit && -f $completions/boardkit ]] ||
        fail "$completions/$program does not lead to the completion file"
done

exit $((failures > 0))
