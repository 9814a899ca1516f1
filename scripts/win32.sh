#!/usr/bin/env bash
# The win32 stage: QLib, the class framework and the modules built as 32-bit Windows programs and
# DLLs (preset win32, mingw-w64 against the platform's own headers) and run under wine: the QLib
# checks where the platforms differ, widl's type libraries against qidl's, and the round-trip
# module registered by regsvr32 and driven by its client and by a script through cscript.
# Installs what it needs when run as root. Every wine run is bounded by a time-out, in a fresh
# prefix of its own (mktemp: this user's alone), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --win32
jobs=${JOBS:-$(nproc)}

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kevent-wine.XXXXXX")
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
finish() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap finish EXIT
# The prefix is made once, before the tests share it.
timeout 180 wineboot -i >/dev/null 2>&1
ctest --preset win32 -j "$jobs"
