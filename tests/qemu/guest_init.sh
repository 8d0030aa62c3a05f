#!/bin/busybox sh
# The guest's first process: runs one program of the kit, reports on the console and powers off.
#
# The host chooses the run on the kernel command line; the kernel hands unknown name=value words
# to this process as environment variables:
#   kit_run=PROGRAM,ARG,...   the program in /bin and its arguments, separated by commas
#   kit_user=NAME             run it as this user instead of root (no I/O-port permission then)
# COM1 (0x3F8) belongs to the program alone: the kernel's console is COM2 (ttyS1), where this
# script prints the program's output between a begin line and the result line
#   kit-result status=N
# that the host waits for. QEMU's own exit status says nothing about the guest. Before the run
# COM1 is put into a known state, and its registers are shown before and after the run:
#   kit-uart-before lcr=.. ier=.. iir=.. dll=.. dlm=..
#   kit-uart-after lcr=.. ier=.. iir=.. dll=.. dlm=..

/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys

# Whatever happens below, the machine goes down: a guest left running only costs the host its
# time-out.
trap 'poweroff -f' EXIT

if [ -z "$kit_run" ]; then
    echo "kit-result status=none (no kit_run on the kernel command line)"
    exit
fi
IFS=,
set -- $kit_run
unset IFS
program=/bin/$1
shift

echo "kit-uart-before $(uart_state --mark)"
echo kit-output-begin
if [ -n "$kit_user" ]; then
    # su passes the words after the command to it as $0 and $@, untouched by any shell.
    su -s /bin/sh "$kit_user" -c 'exec "$0" "$@"' "$program" "$@"
else
    "$program" "$@"
fi
status=$?
echo
echo "kit-result status=$status"
echo "kit-uart-after $(uart_state)"
