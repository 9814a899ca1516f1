#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root and any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libffi-dev libgtest-dev libgmock-dev
          libbenchmark-dev libpugixml-dev clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
