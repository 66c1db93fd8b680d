#!/usr/bin/env bash
# Makes the packages a user installs, with CPack from the install rules (cmake/install.cmake,
# cmake/package.cmake), into dist/, and checks each one (tests/package/):
#   dist/grainpeek_VERSION_amd64.deb           for Debian 12: Depends worked out by
#                                              dpkg-shlibdeps, checked with lintian
#   dist/grainpeek-VERSION-windows-x86_64.zip  for 64-bit Windows, cross-built with mingw-w64,
#                                              its programs started under wine
#
#   bash scripts/package.sh [deb] [zip]        (both when neither is named)
#
# The .deb is built in build-package with Debian's flags and its hardening in full
# (scripts/debian-flags.sh), the zip in build-win-package. PACKAGE_LINUX_BUILD or
# PACKAGE_WINDOWS_BUILD name a build folder to package instead, already configured and built
# (CI packages its test builds; scripts/test.sh builds the Linux one with the same flags).
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(deb zip)
jobs=$(nproc)
mkdir -p dist

for kind in "${kinds[@]}"; do
  case $kind in
    deb)
      bash scripts/deps.sh
      build=${PACKAGE_LINUX_BUILD:-}
      if [ -z "$build" ]; then
        build=build-package
        source scripts/debian-flags.sh
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debian_flags[@]}" \
          -DGRAINPEEK_TESTS=OFF -DGRAINPEEK_BENCH=OFF >/dev/null
        cmake --build "$build" -j"$jobs"
      fi
      ;;
    zip)
      bash scripts/deps.sh windows
      build=${PACKAGE_WINDOWS_BUILD:-}
      if [ -z "$build" ]; then
        build=build-win-package
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
          -DGRAINPEEK_GTK=OFF -DGRAINPEEK_TESTS=OFF -DGRAINPEEK_BENCH=OFF >/dev/null
        cmake --build "$build" -j"$jobs" --target grainpeek grainpeek-cli
      fi
      ;;
    *)
      echo "usage: bash scripts/package.sh [deb] [zip]" >&2
      exit 2
      ;;
  esac
  # CPack works in the build folder's cpack/; the package is then moved to dist/.
  rm -rf "$build/cpack"
  (cd "$build" && cpack -B "$PWD/cpack" >/dev/null)
  package=$(ls "$build"/cpack/grainpeek[_-]*."$kind")
  rm -f dist/grainpeek[_-]*."$kind"
  mv "$package" dist/
  package=dist/$(basename "$package")
  echo "== $package"
  bash "tests/package/check_$kind.sh" "$package"
done
