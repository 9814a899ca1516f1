#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root and any is missing.
#   bash scripts/deps.sh          the Linux build, its tests, benchmarks and fuzz targets
#   bash scripts/deps.sh --win32  the win32 stage: mingw-w64 for i686 (posix threads), widl with
#                                 the IDL files it imports, wine for 32-bit programs, GoogleTest's
#                                 sources
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libffi-dev libgtest-dev libgmock-dev
          libbenchmark-dev libpugixml-dev clang libclang-rt-14-dev)
foreign=""
if [ "${1:-}" = "--win32" ]; then
  packages=(cmake ninja-build g++ g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev wine wine32:i386
            googletest)
  foreign=i386
fi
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
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  dpkg --add-architecture "$foreign"
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
