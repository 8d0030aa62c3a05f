#!/usr/bin/env bash
# Prepares the emulated PC for the direct-port tests, in GUEST_DIR:
#   qemu, firmware.rom  links to the emulator and its minimal firmware
#   vmlinuz          a Debian cloud kernel, unpacked from its package (fetched once, then cached)
#   root/            the guest's files: busybox, /init, the static programs, test images
#   initramfs.cpio   root/ packed for the kernel
# Installs the Debian packages it needs when they are missing (as root; otherwise it says what is
# missing and exits 77, which the test run reports as skipped).
#
# Usage: prepare_guest.sh GUEST_DIR INIT_SCRIPT PROGRAM...
# Each statically linked PROGRAM goes into the guest's /bin under its name less "_static".
set -euo pipefail

SKIP=77
guest_dir=$(realpath -m "$1")
init_script=$(realpath "$2")
shift 2
programs=()
for program in "$@"; do
    programs+=("$(realpath "$program")")
done

packages=(qemu-system-x86 busybox-static cpio)
kernel_meta_package=linux-image-cloud-amd64

say() { echo "prepare_guest: $*"; }

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        say "missing packages: ${missing[*]} (install them with: sudo apt-get install -y ${missing[*]})"
        exit $SKIP
    fi
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$guest_dir"
cd "$guest_dir"

# The emulator and its minimal firmware, which boots the kernel without a word on COM1.
qemu=$(command -v qemu-system-x86_64 || true)
firmware=/usr/share/qemu/qboot.rom
[ -n "$qemu" ] || { say "qemu-system-x86_64 is not on the PATH"; exit 1; }
[ -f "$firmware" ] || { say "$firmware is missing"; exit 1; }
ln -sfn "$qemu" qemu
ln -sfn "$firmware" firmware.rom

# The kernel: whatever versioned image the meta package depends on today, so that no pinned
# version can vanish from the archive. Only the package file is fetched; nothing is installed.
fetch_kernel() {
    local kernel_package
    kernel_package=$(apt-cache depends "$kernel_meta_package" 2>/dev/null |
                     sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
    [ -n "$kernel_package" ] || return 1
    say "fetching $kernel_package"
    rm -rf kernel-package && mkdir kernel-package
    # apt's download sandbox user may not write here; the fetch is a plain file download.
    (cd kernel-package && apt-get download -q -o APT::Sandbox::User=root "$kernel_package" >/dev/null) ||
        return 1
    dpkg-deb --fsys-tarfile kernel-package/*.deb |
        tar -x -O --wildcards './boot/vmlinuz-*' > vmlinuz.part || return 1
    [ -s vmlinuz.part ] || return 1
    mv vmlinuz.part vmlinuz
    echo "$kernel_package" > vmlinuz.package
    rm -rf kernel-package
}
if [ ! -s vmlinuz ]; then
    # Package lists that are missing or older than the archive name no kernel or a vanished one.
    if ! fetch_kernel && ! { [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch_kernel; }; then
        say "cannot fetch the kernel that $kernel_meta_package depends on"
        exit $SKIP
    fi
fi

# The guest's files, laid out anew on every run so that rebuilt programs are picked up.
rm -rf root
mkdir -p root/bin root/etc root/images
cp /bin/busybox root/bin/busybox
cp "$init_script" root/init
# The guest needs no debugging information: stripped, the programs load faster.
for program in "${programs[@]}"; do
    name=$(basename "$program")
    strip -o "root/bin/${name%_static}" "$program"
done
chmod 755 root/init root/bin/*
printf 'root:x:0:0:root:/:/bin/sh\nkit:x:1000:1000:unprivileged user:/:/bin/sh\n' > root/etc/passwd
printf 'root:x:0:\nkit:x:1000:\n' > root/etc/group

# Test images cut from busybox's machine code: every byte value occurs, and the lengths are no
# multiple of the 1024-byte block, so the last block carries a zero-filled tail.
cut_image() { dd if=/bin/busybox of="root/images/$1" iflag=skip_bytes,count_bytes skip=65536 count="$2" status=none; }
cut_image small.img 5000
cut_image large.img 300000

(cd root && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) > initramfs.cpio.part
mv initramfs.cpio.part initramfs.cpio
say "guest ready: $(cat vmlinuz.package), initramfs $(stat -c %s initramfs.cpio) bytes"
