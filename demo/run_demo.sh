#!/usr/bin/env bash
# The whole road on the simulated board, with all four programs: the demo's board program
# (demo/main.c, an ARM PE executable) through Sectfill into a flat image; the image through
# download --sim into the board's FLASH and run from there, and once more with --only-changed,
# which finds nothing to write; then boardsim booting that FLASH on a pseudo-terminal and serput
# sending the program a file through it. The last line is the verdict,
# built from what the program answered on its UART.
# Usage: demo/run_demo.sh BUILD_DIR
#        (after the targets download, serput, Sectfill, boardsim and board_demo)
set -euo pipefail

build=$(cd "$1" && pwd)
work="$build/demo"
cd "$work"
rm -f board_demo.img flash.bin lamps.txt uart.txt download.log download-again.log boardsim.out \
  boardsim.err boardsim-lamps.txt serput.log

# Everything the programs print beyond what is shown here is kept in $work.
fail() {
  echo "Demo FAILED: $*"
  exit 1
}

echo "== Sectfill: the board program's PE executable to a flat image"
# The program is ARM code, so Sectfill's warning that it is not a 386 executable is expected.
"$build/sectfill/Sectfill" /nologo board_demo.exe || fail "Sectfill could not convert board_demo.exe"

echo "== download --sim: the image into the simulated board's FLASH, then 4 s of the board running it"
if ! "$build/download/download" --sim board_demo.img 1 115200 --sim-flash=flash.bin \
  --sim-run=4 --sim-lamps=lamps.txt --sim-uart-out=uart.txt >download.log 2>&1; then
  cat download.log
  fail "download --sim did not program and run the image (log: $work/download.log)"
fi
grep -ao "Successfully programmed '[^']*'\." download.log
sed 's/^/  lamps  /' lamps.txt
tr -d '\r' <uart.txt | sed 's/^/  UART   /'
echo

echo "== download --sim --only-changed: the same image again, onto that FLASH: nothing to write"
if ! "$build/download/download" --sim board_demo.img 1 115200 --sim-flash-in=flash.bin \
  --only-changed >download-again.log 2>&1; then
  cat download-again.log
  fail "download --sim --only-changed did not find the image in the FLASH (log: $work/download-again.log)"
fi
grep -ao "Erase blocks the image covers: [^;]*; [^;]*" download-again.log | sed 's/^/  /'
grep -ao "Simulated run: [0-9.]* s of virtual time" download-again.log | sed 's/^/  /'
echo

echo "== boardsim boots that FLASH on a pseudo-terminal; serput sends the program a file"
boardsim_pid=""
stop_boardsim() {
  if [ -n "$boardsim_pid" ] && kill -0 "$boardsim_pid" 2>/dev/null; then
    kill "$boardsim_pid" 2>/dev/null || true
    wait "$boardsim_pid" 2>/dev/null || true
  fi
}
trap stop_boardsim EXIT
"$build/boardsim/boardsim" --pty --boot=flash --flash-in=flash.bin --lamps=boardsim-lamps.txt \
  >boardsim.out 2>boardsim.err &
boardsim_pid=$!

pty=""
for _ in $(seq 100); do
  pty=$(sed -n 's/^boardsim: board on //p' boardsim.out)
  [ -n "$pty" ] && break
  kill -0 "$boardsim_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$pty" ] || fail "boardsim did not offer its pseudo-terminal: $(cat boardsim.err)"

# The demo's own end of the line: it reads what the program says. Raw and without echo, so that
# nothing the program sends comes back to it.
exec 3<>"$pty"
stty -F "$pty" raw -echo 115200

# One line from the program, without its "\r", within $1 seconds (boardsim runs in real time).
program_line() {
  local line
  IFS= read -r -t "$1" line <&3 || return 1
  printf '%s' "${line%$'\r'}"
}
hello=$(program_line 15) || fail "the board program did not say hello"
echo "  UART   $hello"

file=board_demo.img
size=$(stat -c %s "$file")
"$build/serput/serput" --device="$pty" "$file" /1 /d:1 >serput.log 2>&1 ||
  fail "serput could not send $file (log: $work/serput.log)"
sent_sum=$(sed -n 's/^checksum:\(0x[0-9a-f]*\).*/\1/p' serput.log | tr -d '\r')
echo "  serput sent $file: $size bytes, checksum $sent_sum"
answer=$(program_line 10) || fail "the board program did not answer the stream"
echo "  UART   $answer"

exec 3<&-
for _ in $(seq 50); do
  kill -0 "$boardsim_pid" 2>/dev/null || break
  sleep 0.1
done
stop_boardsim
sed 's/^/  lamps  /' boardsim-lamps.txt | tail -n 1

# "received 2048 bytes, checksum 0x1a2b OK": the count and the sum must be serput's too.
if [[ "$answer" =~ ^received\ ([0-9]+)\ bytes?,\ checksum\ (0x[0-9a-f]{4})\ OK$ ]] &&
  [ "${BASH_REMATCH[1]}" -eq "$size" ] && [ $((BASH_REMATCH[2])) -eq $((sent_sum)) ]; then
  echo "Verdict: the board program received ${BASH_REMATCH[1]} bytes, checksum ${BASH_REMATCH[2]} OK."
else
  fail "the board program answered '$answer' to $size bytes with checksum $sent_sum"
fi
