#!/usr/bin/env bash
# Builds the tools and walks through them against a scratch state root: the logging
# configuration is written to the registry with qreg, a few lines are logged through QLib's
# logging facade with qlog, and qevents shows them in the event log as an event viewer renders
# them, next to the log file the file sink wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target qreg qevents qlog

bin=build/release/tools
scratch=$(mktemp -d)
export QCOMPAT_ROOT="$scratch/state"
export TMP="$scratch/tmp"
mkdir -p "$TMP"
key='HKCU\Software\Quorin\Logging\Quorin K Platform'
log="$TMP\\kevent\\showcase.log"
# The file log's machine-wide mutex, named after the log file, outlives the processes that used
# it (named kernel objects are POSIX shared memory): removed with the scratch directory.
mutex="/dev/shm/qcompat.k.$(printf '%s' "$log" | tr '[:lower:]' '[:upper:]' | tr -c 'A-Z0-9' '_')"
trap 'rm -rf "$scratch"; rm -f "$mutex"' EXIT

step() { printf '\n$ %s\n' "$*"; "$@"; }

echo "Scratch state root: $QCOMPAT_ROOT"
step "$bin/qreg/qreg" add "$key" /v EventLogLevel /t REG_DWORD /d 3 /f
step "$bin/qreg/qreg" add "$key" /v FileLogLevel /t REG_DWORD /d 5 /f
step "$bin/qreg/qreg" add "$key" /v File /t REG_EXPAND_SZ /d '%TMP%\kevent\showcase.log' /f
step "$bin/qreg/qreg" query "$key"
step "$bin/qlog/qlog" 2 "Disk space is running low."
step "$bin/qlog/qlog" 3 "Dispatcher started."
step "$bin/qlog/qlog" 4 "Debugging detail: only the file records level 4."
step "$bin/qevents/qevents" --source "Quorin K Platform"
printf '\n$ cat %s (UTF-16 converted for the terminal)\n' "$TMP/kevent/showcase.log"
iconv -f UTF-16 -t UTF-8 "$TMP/kevent/showcase.log"
