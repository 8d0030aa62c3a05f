#!/usr/bin/env bash
# The whole road on the simulated board: the demo's PE executable through Sectfill into a flat
# image, the image through download --sim into the board's FLASH, and a check of that FLASH.
# Usage: demo/run_demo.sh BUILD_DIR   (after the targets download, Sectfill and demo_program)
set -euo pipefail

build=$(cd "$1" && pwd)
work="$build/demo"
cd "$work"
rm -f blinker.img flash.bin

echo "== Sectfill: PE executable to flat image"
"$build/sectfill/Sectfill" blinker.exe

echo "== download --sim: the image into the simulated board's FLASH"
"$build/download/download" --sim blinker.img 1 115200 --sim-flash=flash.bin

# The FLASH must hold the image from its first byte, zeros to the end of the image's last
# 1024-byte block, and nothing but 0xFF behind that (erased blocks, then blocks never touched on
# a board fresh from the factory).
size=$(stat -c %s blinker.img)
blocks_end=$(( (size + 1023) / 1024 * 1024 ))
flash_size=$(stat -c %s flash.bin)
problem=""
if [ "$flash_size" -ne $((16 * 1024 * 1024)) ]; then
  problem="the FLASH file has $flash_size bytes, not 16 MiB"
elif ! cmp -s -n "$size" blinker.img flash.bin; then
  problem="the FLASH differs from the image"
elif [ "$(tail -c +$((size + 1)) flash.bin | head -c $((blocks_end - size)) | tr -d '\000' | wc -c)" -ne 0 ]; then
  problem="the rest of the image's last block is not zero"
elif [ "$(tail -c +$((blocks_end + 1)) flash.bin | tr -d '\377' | wc -c)" -ne 0 ]; then
  problem="the FLASH behind the image is not blank"
fi
if [ -n "$problem" ]; then
  echo "FLASH check FAILED: $problem."
  exit 1
fi
echo "FLASH check passed: the simulated board's FLASH holds blinker.img ($size bytes) from 0x70000000, zeros to the end of its last block and 0xFF behind."
