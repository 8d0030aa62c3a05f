#!/usr/bin/env bash
# Installs the Debian packages that one job of the build needs, when some are missing.
#   install-deps.sh tools    the programs: compiler, CMake, Unicorn, the ARM cross compiler
#   install-deps.sh demo     the programs (the demo's board program needs the ARM cross compiler
#                            they need too)
#   install-deps.sh install  the programs and scdoc, which makes the manual pages
#   install-deps.sh package  the install's and what CPack needs for the Debian package
#   install-deps.sh format   clang-format
#   install-deps.sh test     everything the tests and benchmarks need (all of the above but the
#                            package tools, and more), and mold, which links the two builds of
#                            make test faster (CMake falls back to lld or ld without it)
# As root it runs apt-get itself; otherwise it prints the command to run and fails.
set -euo pipefail

tools=(cmake make g++ pkg-config libunicorn-dev liblzma-dev gcc-arm-none-eabi binutils-arm-none-eabi)
demo=("${tools[@]}")
install=("${tools[@]}" scdoc)
package=("${install[@]}" dpkg-dev file)
format=(clang-format)
test=("${demo[@]}" "${format[@]}" scdoc libgtest-dev libgmock-dev
      gcc-mingw-w64-i686 binutils-mingw-w64-i686 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64
      binutils strace mold libc6-armel-cross clang libclang-rt-14-dev)

case "${1:-}" in
  tools) packages=("${tools[@]}") ;;
  demo) packages=("${demo[@]}") ;;
  install) packages=("${install[@]}") ;;
  package) packages=("${package[@]}") ;;
  format) packages=("${format[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: $0 tools|demo|install|package|format|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
