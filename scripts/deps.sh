#!/usr/bin/env bash
# Installs the Debian packages grainpeek needs to build, test and run, when they are missing.
# `deps.sh windows` installs those of the Windows cross build instead: mingw-w64, wine, and
# GoogleTest's source (compiled with the cross compiler).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libstb-dev libgtk-3-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils x11-apps imagemagick dbus dbus-x11
  weston                        # the window tests on Wayland (tests/window/run_wayland_test.sh)
  clang-14 libclang-rt-14-dev   # the libFuzzer targets (fuzz/run.sh)
  desktop-file-utils            # checks the installed .desktop entry
  dpkg-dev lintian appstream    # the .deb: dpkg-shlibdeps, its checks (scripts/package.sh)
  mandoc                        # the man pages' lint (tests/package/check_deb.sh)
  bash-completion               # loads the .deb's completion of grainpeek-cli (check_deb.sh)
  shared-mime-info libglib2.0-bin   # the package's file types as a desktop sees them (gio)
  debootstrap                   # a fresh Debian 12 to install it in (tests/package/fresh_install.sh)
)
recommends=(--no-install-recommends)
if [ "${1:-}" = windows ]; then
  packages=(
    cmake libstb-dev googletest
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64
    xvfb xdotool x11-utils imagemagick
    dpkg-dev   # dpkg-source unpacks Debian's source of Google Benchmark (scripts/bench-windows.sh)
  )
  recommends=()   # wine's X11 driver loads its recommended X libraries at run time
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
