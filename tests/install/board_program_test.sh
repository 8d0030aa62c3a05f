#!/usr/bin/env bash
# Builds a board program as a user without the source tree does: the build is installed into a
# temporary prefix, and a project of its own, in a folder of its own with copies of the program's
# sources and headers, finds the kit's CMake package there. Its executable must be the in-tree
# build's byte for byte, the installed Sectfill must make the same image of it as the build's
# Sectfill of the in-tree one, and nothing the project's build reads may come from the source
# tree.
#   board_program_test.sh CMAKE BUILD_DIR SOURCE_DIR SECTFILL NAME IN_TREE_EXE SOURCES
# SOURCES: the program's sources as kit_add_board_program's BOARD_PROGRAM_SOURCES gives them, a
# list separated by ';'.
set -euo pipefail
cmake=$1
build=$2
source_dir=$3
sectfill=$4
name=$5
in_tree_exe=$6
IFS=';' read -r -a sources <<<"$7"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
project=$work/project
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

mkdir "$project"
names=()
for source in "${sources[@]}"; do
    cp "$source" "$(dirname "$source")"/*.h "$project/"
    names+=("$(basename "$source")")
done
cat >"$project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(user_program LANGUAGES NONE)
find_package(boardkit REQUIRED)
kit_add_board_program($name SOURCES ${names[*]})
EOF
if ! "$cmake" -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/log" 2>&1 ||
    ! "$cmake" --build "$project/build" >>"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "FAIL: $name does not build against the installed kit" >&2
    exit 1
fi

found=$(sed -n 's/^boardkit_DIR:PATH=//p' "$project/build/CMakeCache.txt")
[[ $found == "$prefix/share/boardkit/cmake" ]] ||
    fail "find_package(boardkit) found '$found', not the installed package"
if grep -rqF "$source_dir/" "$project/build"; then
    fail "the project's build uses files of the source tree:" \
        "$(grep -rlF "$source_dir/" "$project/build" | head -3)"
fi

cmp "$project/build/$name.exe" "$in_tree_exe" ||
    fail "$name.exe built against the install differs from the in-tree build's"
mkdir "$work/in_tree"
cp "$in_tree_exe" "$work/in_tree/$name.exe"
"$prefix/bin/Sectfill" /nologo "$project/build/$name.exe" >/dev/null ||
    fail "the installed Sectfill refuses $name.exe"
"$sectfill" /nologo "$work/in_tree/$name.exe" >/dev/null
cmp "$project/build/$name.img" "$work/in_tree/$name.img" ||
    fail "$name.img of the install's build differs from the in-tree build's"

exit $((failures > 0))
