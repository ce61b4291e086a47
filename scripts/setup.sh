#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows leg need,
# when they are missing. As root it installs them; otherwise it prints the one
# command to run. Then the viewer's npm packages (three.js, and playwright-core
# for its browser test), exactly as tools/view/package-lock.json pins them.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ make binutils python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  clang lld libclang-rt-14-dev clang-format
  libcli11-dev libpng-dev zlib1g-dev
  libboost-dev nlohmann-json3-dev nodejs chromium ccache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# npm ci starts from the lock alone (and from npm's cache when it has the
# packages); it runs again only when the lock changed since the last time.
view=tools/view
stamp=$view/node_modules/.installed-lock
if ! cmp -s "$view/package-lock.json" "$stamp" 2>/dev/null; then
  echo "Installing the viewer's npm packages (npm ci in $view)"
  npm ci --prefix "$view" --prefer-offline --no-audit --no-fund --loglevel=error
  cp "$view/package-lock.json" "$stamp"
fi
