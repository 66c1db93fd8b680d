#!/usr/bin/env bash
# Checks the Windows zip that scripts/package.sh made:
#
#   check_zip.sh dist/grainpeek-VERSION-windows-x86_64.zip [UNPACK_FOLDER]
#
# Lists it and checks: one folder grainpeek-VERSION-windows-x86_64 holding exactly
# grainpeek.exe, grainpeek-cli.exe, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt; the
# texts with CR LF line ends; README.txt the plain-text one for Windows users; the notices
# naming what the programs link in; both programs 64-bit, the window program a GUI one and
# the tool a console one, importing no DLL beyond Windows' own, each with a version resource
# of VERSION. Then, where wine is installed, the
# programs unpacked from the zip answer --version and --help (in WINEPREFIX when it is set,
# else in a wine prefix of their own). The zip stays unpacked in UNPACK_FOLDER when one is
# named (the smoke test of the window runs the programs from there).
# Prints "package-zip: N passed, N failed".
set -u -o pipefail
zip=$(realpath "$1")
name=$(basename "$zip" .zip)
version=${name#grainpeek-}
version=${version%-windows-x86_64}
work=$(mktemp -d "${TMPDIR:-/tmp}/gp-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
unpack=${2:-$work/unpacked}
mkdir -p "$unpack"
unpack=$(realpath "$unpack")

checks_name=package-zip
source "$(dirname "${BASH_SOURCE[0]}")/../testing/checks.sh"

echo "-- $(basename "$zip"): $(stat -c %s "$zip") bytes"
(cd "$unpack" && cmake -E tar xf "$zip")
(cd "$unpack" && find . -type f -printf '   %10s %P\n' | sort -k2)
(cd "$unpack" && find . -type f | sort) >"$work/files"
for f in LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt grainpeek-cli.exe grainpeek.exe; do echo "./$name/$f"; done | sort >"$work/expected"
check "the zip holds one folder $name with the two programs and three texts, and nothing else" \
  diff -u "$work/expected" "$work/files"
dir=$unpack/$name

# crlf FILE: every line ends with CR LF.
crlf() { [ -s "$1" ] && [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ]; }
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  check "$text has CR LF line ends" crlf "$dir/$text"
done
check "LICENSE.txt is the MIT licence" grep -q "^MIT License" "$dir/LICENSE.txt"
# windows_readme FILE: plain text for Windows users in lines of at most 80 columns: the
# version, both programs and how to start them, where the manual is, the licence; no
# Markdown and nothing of the developers' README (building, the source folders).
windows_readme() {
  local text
  text=$(tr -d '\r' <"$1")
  [ "$(printf '%s\n' "$text" | awk 'length > 80' | wc -l)" = 0 ] &&
    [[ "$text" == "grainpeek $version for 64-bit Windows"* ]] &&
    for w in "grainpeek.exe" "grainpeek-cli.exe" "Double-click" "Command Prompt" "--help" '"manual"' \
      "MIT licence" "LICENSE.txt" "THIRD-PARTY-NOTICES.txt"; do
      [[ "$text" == *"$w"* ]] || { echo "   README.txt does not say $w"; return 1; }
    done &&
    ! printf '%s\n' "$text" | grep -n -E '^#|`|\]\(|apt |cmake|scripts/|debootstrap|\.deb'
}
check "README.txt is the plain-text README for Windows users (the programs, how to start them, the manual, the licence)" \
  windows_readme "$dir/README.txt"
check "THIRD-PARTY-NOTICES.txt names stb, the GCC runtimes, mingw-w64 and winpthreads" bash -c \
  'for w in stb_image "GCC Runtime Library Exception" "mingw-w64 project" winpthreads; do grep -q "$w" "$1" || exit 1; done' _ "$dir/THIRD-PARTY-NOTICES.txt"

objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres
for exe in grainpeek grainpeek-cli; do
  file=$dir/$exe.exe
  $objdump -p "$file" >"$work/headers" 2>&1
  subsystem="Windows GUI"
  [ "$exe" = grainpeek-cli ] && subsystem="Windows CUI"
  check "$exe.exe is a 64-bit $subsystem program" \
    bash -c 'grep -q "file format pei-x86-64" "$1" && grep -q "^Subsystem.*($2)" "$1"' _ "$work/headers" "$subsystem"
  dlls=$(sed -n 's/^\s*DLL Name: //p' "$work/headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  check "$exe.exe needs only Windows' own DLLs ($dlls)" bash -c \
    'for d in $1; do case $d in kernel32.dll|user32.dll|gdi32.dll|shell32.dll|comdlg32.dll|advapi32.dll|msvcrt.dll|ole32.dll|oleaut32.dll) ;; *) exit 1;; esac; done' _ "$dlls"
  $windres -i "$file" -O rc >"$work/resources" 2>&1
  check "$exe.exe has a version resource of $version" bash -c \
    'grep -q "VALUE \"FileVersion\", \"$2\"" "$1" && grep -q "VALUE \"ProductVersion\", \"$2\"" "$1" && grep -q "VALUE \"OriginalFilename\", \"$3\"" "$1"' \
    _ "$work/resources" "$version" "$exe.exe"
done

if command -v wine >/dev/null; then
  if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
    trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
    wineboot -i >/dev/null 2>&1
  fi
  # wine's console adds CR to each line.
  run() { wine "$@" 2>&1 | tr -d '\r'; }
  check "grainpeek-cli.exe from the zip answers --version under wine" \
    test "$(run "$dir/grainpeek-cli.exe" --version)" = "grainpeek-cli $version"
  check "grainpeek.exe from the zip answers --version under wine" \
    test "$(run "$dir/grainpeek.exe" --version)" = "grainpeek $version"
  check "grainpeek.exe from the zip answers --help under wine" \
    bash -c '[[ "$1" == "usage: grainpeek [FILE]"* ]]' _ "$(run "$dir/grainpeek.exe" --help)"
else
  echo "  wine is not installed: the programs are not started"
fi

finish
