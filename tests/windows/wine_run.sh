#!/usr/bin/env bash
# wine_run.sh PREFIX PROGRAM [ARGS...]: runs a Windows test program under Wine
# in a prefix of its own, made on first use, with its home and temporary folder
# inside it; nothing is left elsewhere. Ends with the program's exit status.
set -euo pipefail
prefix=$1
shift
mkdir -p "$prefix/home" "$prefix/tmp"
export WINEPREFIX=$prefix/wine HOME=$prefix/home TMPDIR=$prefix/tmp
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

# Wine's processes keep their standard output and error, and the server may
# outlive them: they go to files, never to the caller's pipe.
log=$prefix/run.log
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$prefix/boot.log" 2>&1 || { cat "$prefix/boot.log"; exit 1; }
  wineserver -w
fi
status=0
wine "$@" >"$log" 2>&1 || status=$?
wineserver -w
cat "$log"
exit "$status"
