#!/usr/bin/env bash
# Calls the bash completion of each program as bash would, with the line typed so far, and
# compares its answers (in any order) with the expected ones.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
source "$completion" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/devices"
cd "$work/files"
mkdir sub
touch app.img app.exe notes.txt
# Stand-ins for serial devices, plugged in after the completion was loaded.
_boardkit_device_globs=("$work/devices/ttyUSB*" "$work/devices/ttyACM*")
touch "$work/devices/ttyUSB0" "$work/devices/ttyACM3" "$work/devices/ttyX"

failures=0
# expect FUNCTION LINE EXPECTED...: the completion of LINE with the cursor at its end.
expect() {
    local function=$1 line=$2
    shift 2
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function"
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    want=$(printf '%s\n' "$@" | sort)
    if [[ $got != "$want" ]]; then
        echo "FAIL: [$line] gave [${COMPREPLY[*]}], expected [$*]" >&2
        failures=$((failures + 1))
    fi
}

expect _boardkit_download "download --d" --device=
expect _boardkit_download "download --sim-f" --sim-flash= --sim-flash-in= --sim-fault=
expect _boardkit_download "download --device=" auto "$work/devices/ttyUSB0" "$work/devices/ttyACM3"
expect _boardkit_download "download --device=$work/devices/ttyU" "$work/devices/ttyUSB0"
expect _boardkit_download "download " sub app.img
expect _boardkit_download "download --sim app.img " 1 2 3 4
expect _boardkit_download "download app.img 2 1" 19200 115200
expect _boardkit_download "download --sim-bus=" 16 32
expect _boardkit_download "download --sim-cpu-clock=" slow
expect _boardkit_download "download --trace=no" notes.txt
expect _boardkit_serput "serput " sub app.img app.exe notes.txt
expect _boardkit_serput "serput notes.txt " /1 /2 /0 --device= --help --version
expect _boardkit_serput "serput notes.txt /1 /" /g /f: /d: /n
expect _boardkit_serput "serput notes.txt /1 /f:a" app.img app.exe
expect _boardkit_serput "serput notes.txt /1 /d:" 12 6 3 2 1
expect _boardkit_serput "serput notes.txt /1 --device=$work/devices/ttyA" "$work/devices/ttyACM3"
expect _boardkit_Sectfill "Sectfill /nologo " /verbose /nologo sub app.exe
expect _boardkit_Sectfill "Sectfill app.exe " ""
# A long option's value as the next word, which is then no positional word.
expect _boardkit_download "download --device " auto "$work/devices/ttyUSB0" "$work/devices/ttyACM3"
expect _boardkit_download "download --sim-bus 1" 16
expect _boardkit_download "download --device $work/devices/ttyUSB0 app.img " 1 2 3 4
expect _boardkit_download "download --trace no" notes.txt
expect _boardkit_serput "serput notes.txt /1 --device $work/devices/ttyA" "$work/devices/ttyACM3"
expect _boardkit_serput "serput --device $work/devices/ttyUSB0 notes.txt " /1 /2 /0 --device= --help --version
expect _boardkit_boardsim "boardsim --reset " signal
expect _boardkit_boardsim "boardsim --reset=" signal
expect _boardkit_boardsim "boardsim --c" --capture= --capture-idle= --cpu-clock=
expect _boardkit_boardsim "boardsim --boot=flash --s" --socket= --show-uart
expect _boardkit_boardsim "boardsim --cpu-clock=" slow

# The machine's own devices: serial ones only, never a console such as /dev/tty1.
source "$completion"
COMP_LINE="download --device=/dev/tty"
COMP_POINT=${#COMP_LINE}
_boardkit_download
for device in "${COMPREPLY[@]}"; do
    if [[ $device != /dev/ttyUSB* && $device != /dev/ttyACM* && $device != /dev/ttyS* ]]; then
        echo "FAIL: --device= offers $device" >&2
        failures=$((failures + 1))
    fi
done

# Where '=' does not split words, the whole word is the answer.
_boardkit_device_globs=("$work/devices/ttyUSB*")
COMP_WORDBREAKS=$' \t\n'
expect _boardkit_download "download --device=$work/devices/ttyU" "--device=$work/devices/ttyUSB0"

exit $((failures > 0))
