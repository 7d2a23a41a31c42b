#!/usr/bin/env bash
# Boots Debian 12's own kernel under QEMU, with three PCI Express hot-plug
# root ports (QEMU's edu device behind the first, an NVMe drive behind each of
# the others), runs the checks of guest_init.sh on it and prints their lines,
# then "N passed, N failed". Nothing here reads or writes this machine's /sys:
# the guest's slots are the only real ones written.
#   run_guest.sh WORK BIN QOFFSCREEN
#     WORK        folder for the cached kernel, the initramfs and the drive images
#     BIN         the build's bin folder (slotlamp, slotlampd, simcard, guest_*_check)
#     QOFFSCREEN  Qt's offscreen platform plug-in
set -euo pipefail
work=$1 bin=$2 qoffscreen=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

for tool in qemu-system-x86_64 cpio busybox; do
  command -v "$tool" >/dev/null || { echo "run_guest.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The kernel of Debian 12's linux-image-amd64, unpacked once (not installed).
package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || { echo "run_guest.sh: cannot resolve linux-image-amd64" >&2; exit 1; }
kernel=$work/$package.vmlinuz
if [ ! -s "$kernel" ]; then
  fetch=$(mktemp -d "$work/fetch.XXXXXX")
  (cd "$fetch" && apt-get download -q "$package" 2>/dev/null && dpkg-deb --fsys-tarfile ./*.deb | tar -x --wildcards './boot/vmlinuz-*')
  mv "$fetch"/boot/vmlinuz-* "$kernel"
  rm -rf "$fetch"
fi

# The initramfs: this machine's dash, find and grep (as a user's Debian has
# them), busybox for the rest, our programs and every library they load.
stage=$work/initramfs
rm -rf "$stage"
mkdir -p "$stage"/{bin,proc,sys,dev,tmp,opt/orvanta/bin}
ln -s bin "$stage/sbin"
mkdir -p "$stage/usr"
ln -s ../bin "$stage/usr/bin"
ln -s ../bin "$stage/usr/sbin"
cp "$(command -v dash)" "$stage/bin/dash"
ln -s dash "$stage/bin/sh"
cp "$(command -v find)" "$(command -v grep)" "$(command -v egrep)" "$stage/bin/"
cp "$(command -v busybox)" "$stage/bin/busybox"
for applet in $(busybox --list); do
  [ -e "$stage/bin/$applet" ] || ln -s busybox "$stage/bin/$applet"
done
for program in slotlamp slotlampd simcard guest_layer_check guest_tree_check guest_eject_check; do
  cp "$bin/$program" "$stage/opt/orvanta/bin/"
done
# Qt looks for its plug-in where it was built to.
mkdir -p "$stage$(dirname "$qoffscreen")"
cp "$qoffscreen" "$stage$qoffscreen"
for file in "$stage"/bin/* "$stage"/opt/orvanta/bin/* "$stage$qoffscreen"; do
  [ -L "$file" ] && continue
  # A static program or a script has no libraries to list.
  ldd "$file" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' || true
done | sort -u | while read -r library; do
  mkdir -p "$stage$(dirname "$library")"
  cp -L "$library" "$stage$library"
done
cp "$here/guest_init.sh" "$stage/init"
# The check programs run only where this marker is (guest_check.h).
printf 'ORVANTA DUO real-kernel test guest\n' >"$stage/orvanta-test-guest"
(cd "$stage" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs.cpio"

truncate -s 1M "$work/drive2.img" "$work/drive3.img"
serial=$work/serial.log
rm -f "$serial"
status=0
timeout 300 qemu-system-x86_64 -M q35 -accel tcg -m 512 -nographic -no-reboot -nic none \
  -global ICH9-LPC.acpi-pci-hotplug-with-bridge-support=off \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 panic=-1 quiet" \
  -serial "file:$serial" -monitor none \
  -device pcie-root-port,id=port1,slot=1,chassis=1 \
  -device pcie-root-port,id=port2,slot=2,chassis=2 \
  -device pcie-root-port,id=port3,slot=3,chassis=3 \
  -device edu,bus=port1 \
  -drive if=none,id=drive2,file="$work/drive2.img",format=raw -device nvme,drive=drive2,serial=orvanta2,bus=port2 \
  -drive if=none,id=drive3,file="$work/drive3.img",format=raw -device nvme,drive=drive3,serial=orvanta3,bus=port3 \
  >"$work/qemu.out" 2>&1 || status=$?

tr -d '\r' <"$serial" >"$work/guest.log" || true
grep -E '^(check |guest_eject_check: )' "$work/guest.log" || true
passed=$(grep -c '^check ok ' "$work/guest.log" || true)
failed=$(grep -c '^check FAIL ' "$work/guest.log" || true)
if ! grep -q '^guest: checks done' "$work/guest.log"; then
  echo "the guest did not finish its checks (QEMU ended with $status); the end of its console:"
  tail -n 30 "$work/guest.log"
  cat "$work/qemu.out"
  failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
