#!/bin/sh
# /init of the real-kernel test guest: mounts the kernel's file systems, runs
# every check, prints one line per check ("check ok NAME" or "check FAIL NAME:
# WHY") on the serial console and powers the machine off.
export PATH=/bin
# Only ever the guest's first process: anywhere else it would mount, bind and
# power the machine off.
if [ $$ -ne 1 ] || ! grep -qx 'ORVANTA DUO real-kernel test guest' /orvanta-test-guest 2>/dev/null; then
  echo "guest_init.sh: refusing to run outside the QEMU test guest" >&2
  exit 2
fi
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp

bin=/opt/orvanta/bin
edu=0000:01:00.0

check() {  # NAME PASSED WHY
  if [ "$2" = yes ]; then echo "check ok $1"; else echo "check FAIL $1: $3"; fi
}

# A check program ends with 0 or 1 once it has printed all its lines; anything
# else (a signal, a refusal) means some of its checks never ran.
finished() {  # PROGRAM STATUS
  if [ "$2" -gt 1 ]; then check "$1 finished" no "ended with status $2"; fi
}

same() {  # FILE TEXT: yes when the file holds exactly TEXT
  printf '%s' "$2" >/tmp/expected
  cmp -s "$1" /tmp/expected && echo yes || echo no
}

echo "guest: checks start"

# 1. The device layer against QEMU's edu device, as root and as nobody.
"$bin/guest_layer_check" "$edu"
finished guest_layer_check $?

# 2. The kernel's tree and a simulated one offer the layer the same files.
bridge=$(basename "$(dirname "$(readlink -f "/sys/bus/pci/devices/$edu")")")
"$bin/guest_tree_check" kernel /sys "bridge=$bridge" "endpoint=$edu"
finished guest_tree_check $?
"$bin/simcard" create /tmp/card 1 08 0b
"$bin/guest_tree_check" simcard /tmp/card bridge=0000:01:00.0 endpoint=0000:03:00.0
finished guest_tree_check $?

# 3. The programs on the kernel's own /sys, where no card is.
no_card='No ORVANTA_DUO NVMe card exists. ZARN Inc.!'
for args in "z z" "0 z"; do
  # shellcheck disable=SC2086
  "$bin/slotlamp" $args >/tmp/slotlamp.out 2>&1
  status=$?
  check "real /sys: slotlamp $args prints the no-card line" "$(same /tmp/slotlamp.out "$no_card")" \
    "printed '$(cat /tmp/slotlamp.out)'"
  check "real /sys: slotlamp $args ends with 1" "$([ $status -eq 1 ] && echo yes || echo no)" "ended with $status"
done

"$bin/slotlampd" >/tmp/slotlampd.out 2>&1 &
service=$!
sleep 3
running=no
kill -0 "$service" 2>/dev/null && running=yes
kill -TERM "$service" 2>/dev/null
wait "$service"
check "real /sys: slotlampd goes on running until it is ended" "$running" "it ended by itself"
five_lines='init Service ZARNCO_ORVANTA failed to find device.
init Service ZARNCO_ORVANTA failed to open device. 2
Service ZARNCO_ORVANTA failed to detect device.
Service ZARNCO_ORVANTA failed to open device. 0
Run ZARNCO_ORVANTA NVMe LED Service... 
'
check "real /sys: slotlampd prints its five no-switch lines" "$(same /tmp/slotlampd.out "$five_lines")" \
  "printed '$(cat /tmp/slotlampd.out)'"

# 4. simcard refuses the kernel's own trees, however they are spelt or reached,
# and writes nothing there: every device's configuration space reads as before.
config_sums() {
  for config in /sys/bus/pci/devices/*/config; do md5sum "$config"; done
}
config_sums >/tmp/config.before
ln -s /sys /tmp/sys-link
mkdir /tmp/sys-bind
mount --bind /sys /tmp/sys-bind
for root in /sys /sys/ //sys /sys/bus/.. /tmp/sys-link /tmp/sys-bind /sys/bus/pci/devices/$edu \
  /sys/missing/card /tmp/missing/../../sys /proc; do
  for verb in "create 1" "status 0 0 0b" "led"; do
    # shellcheck disable=SC2086
    set -- $verb
    name=$1
    shift
    "$bin/simcard" "$name" "$root" "$@" >/tmp/simcard.out 2>&1
    status=$?
    lines=$(wc -l </tmp/simcard.out)
    named=no
    grep -qF -- "simcard: $root: on the kernel's " /tmp/simcard.out && named=yes
    check "simcard $name $root: refused in one line naming it and the kernel's tree, status 1" \
      "$([ $status -eq 1 ] && [ "$lines" -eq 1 ] && [ $named = yes ] && echo yes || echo no)" \
      "ended with $status and printed '$(cat /tmp/simcard.out)'"
  done
done
umount /tmp/sys-bind
# A card whose drive and switch lead into the kernel's tree by links inside it.
"$bin/simcard" create /tmp/linked 1
ln -sfn /sys/bus/pci/devices/0000:03:00.0 /tmp/linked/bus/pci/devices/0000:03:00.0
ln -sfn "/sys/bus/pci/devices/$edu" /tmp/linked/bus/pci/devices/0000:01:00.0
"$bin/simcard" status /tmp/linked 0 0 0b >/tmp/simcard.out 2>&1
status=$?
check "simcard status on a card linked into /sys: refused, status 1" "$([ $status -eq 1 ] && echo yes || echo no)" \
  "ended with $status and printed '$(cat /tmp/simcard.out)'"
"$bin/simcard" led /tmp/linked >/tmp/simcard.out 2>&1
status=$?
check "simcard led on a card linked into /sys: refused, status 1" "$([ $status -eq 1 ] && echo yes || echo no)" \
  "ended with $status and printed '$(cat /tmp/simcard.out)'"
config_sums >/tmp/config.after
check "simcard's refusals leave every guest device's configuration space as it was" \
  "$(cmp -s /tmp/config.before /tmp/config.after && [ -s /tmp/config.after ] && echo yes || echo no)" \
  "$(diff /tmp/config.before /tmp/config.after | head -n 3)"

# 5. slotlamp and simcard on cards whose files lead to the guest's own devices,
# by an absolute link, a relative link climbing out of the card, or a bind
# mount: the switch's registers to the VGA's framebuffer, where an LED write
# would stay and show, and drive 0 (its configuration space, or its whole
# entry) to edu's, whose MSI address lies where the status byte is written.
vga=0000:00:01.0
bar_words() {  # the words at the LED offsets of the VGA's and edu's BAR 0
  for device in $vga $edu; do
    start=$(head -n 1 "/sys/bus/pci/devices/$device/resource" | cut -d' ' -f1)
    for offset in 0x2b8 0x2c0; do echo "$device $offset $(devmem $((start + offset)) 32)"; done
  done
}
climb() {  # PATH: "../" for each of its folders, from there back to /
  echo "$1" | sed 's|/[^/]*|../|g'
}
lead_out() {  # WAY ENTRY TARGET: ENTRY inside a card leads to TARGET, outside it
  case $1 in
    link) rm -rf "$2" && ln -s "$3" "$2" ;;
    relative) rm -rf "$2" && ln -s "$(climb "$(dirname "$2")")${3#/}" "$2" ;;
    bind) mount --bind "$3" "$2" && echo "$2" >>/tmp/hostile.mounts ;;
  esac
}
ran() {  # NAME EXPECTED_STATUS EXPECTED_OUTPUT PROGRAM ARGS...: runs it and checks both
  name=$1 expected_status=$2 expected=$3
  shift 3
  "$@" >/tmp/hostile.out 2>&1
  status=$?
  if [ -n "$expected" ]; then printed=$(same /tmp/hostile.out "$expected"); else printed=yes; fi
  check "$name" "$([ $status -eq "$expected_status" ] && [ "$printed" = yes ] && echo yes || echo no)" \
    "ended with $status and printed '$(cat /tmp/hostile.out)'"
}
config_sums >/tmp/config.before
bar_words >/tmp/bar.before
: >/tmp/hostile.mounts
cannot_open='
Could not open ORVANTA_DUO device. ZARN Inc.!'
for way in link relative bind; do
  case $way in
    link) by="an absolute link" ;;
    relative) by="a link climbing out" ;;
    bind) by="a bind mount" ;;
  esac
  card=/tmp/hostile-$way-resource0
  "$bin/simcard" create "$card" 1
  lead_out $way "$(readlink -f "$card/bus/pci/devices/0000:01:00.0")/resource0" "/sys/bus/pci/devices/$vga/resource0"
  ran "slotlamp 0 b, the switch's resource0 led to the VGA's by $by: cannot open, status 1" \
    1 "$cannot_open" env "PLXPCI_SYSFS_ROOT=$card" "$bin/slotlamp" 0 b
  ran "simcard led, the switch's resource0 led to the VGA's by $by: status 1" 1 "" "$bin/simcard" led "$card"

  for entry in config folder; do
    card=/tmp/hostile-$way-$entry
    "$bin/simcard" create "$card" 1
    drive=$(readlink -f "$card/bus/pci/devices/0000:03:00.0")
    if [ $entry = config ]; then
      lead_out $way "$drive/config" "/sys/bus/pci/devices/$edu/config"
    elif [ $way = bind ]; then
      lead_out $way "$drive" "/sys/bus/pci/devices/$edu"
    else
      lead_out $way "$card/bus/pci/devices/0000:03:00.0" "/sys/bus/pci/devices/$edu"
    fi
    ran "slotlamp 0 z, drive 0's $entry led to edu's by $by: its status reads as failed, ff" \
      0 "03 ff
" env "PLXPCI_SYSFS_ROOT=$card" "$bin/slotlamp" 0 z
    ran "simcard status, drive 0's $entry led to edu's by $by: status 1" 1 "" "$bin/simcard" status "$card" 0 0 0b
  done
done
while read -r mounted; do umount "$mounted"; done </tmp/hostile.mounts
config_sums >/tmp/config.after
check "slotlamp and simcard on those cards leave every guest device's configuration space as it was" \
  "$(cmp -s /tmp/config.before /tmp/config.after && [ -s /tmp/config.after ] && echo yes || echo no)" \
  "$(diff /tmp/config.before /tmp/config.after | head -n 3)"
bar_words >/tmp/bar.after
check "slotlamp and simcard on those cards leave the VGA's and edu's registers at the LED offsets as they were" \
  "$(cmp -s /tmp/bar.before /tmp/bar.after && [ "$(grep -c ' 0x' /tmp/bar.after)" -eq 4 ] && echo yes || echo no)" \
  "$(diff /tmp/bar.before /tmp/bar.after | head -n 3)"

# 6. The panel's Eject on the kernel's hot-plug slots.
mkdir -m 0700 /tmp/runtime
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime "$bin/guest_eject_check" "$bin" 2>/tmp/eject.err
status=$?
finished guest_eject_check $status
[ $status -eq 0 ] || sed 's/^/guest_eject_check: /' /tmp/eject.err

echo "guest: checks done"
poweroff -f
