#!/usr/bin/env bash
# The showcase: builds kevent and runs it against a scratch state root. kevent registers the items
# library and the event component there (no server, no root rights), creates a dispatcher with a
# listener of every kind (plain, XML-wanting, an inner listener with its outer client, one that
# vanishes), posts text, item and number events with SerializeEvents off and then on, and shows
# what each listener received, in order, and where the component's log lines went: the event log,
# as qevents shows it, and the log file it is given here. Arguments go to kevent (kevent --help).
# Installs missing Debian packages when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target kevent_showcase >/dev/null

scratch=$(mktemp -d)
export QCOMPAT_ROOT="$scratch/state"
export TMP="$scratch/tmp"
mkdir -p "$TMP"
log="$TMP/kevent.log"
# The log file's machine-wide mutex, named after the log file, outlives the processes that used
# it (named kernel objects are POSIX shared memory): removed with the scratch directory.
mutex="/dev/shm/qcompat.k.$(printf '%s' "$log" | tr '[:lower:]' '[:upper:]' | tr -c 'A-Z0-9' '_')"
trap 'rm -rf "$scratch"; rm -f "$mutex"' EXIT

build/release/tools/kevent/kevent --log-file "$log" "$@"
