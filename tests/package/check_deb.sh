#!/usr/bin/env bash
# Checks the .deb that scripts/package.sh made:
#
#   check_deb.sh dist/grainpeek_VERSION_ARCH.deb
#
# Lists its contents and control fields, then checks: every file a desktop needs is there
# and nothing else; the fields (version, section, homepage, a description, Depends worked out
# from the libraries, GTK's among them); the .desktop entry (desktop-file-validate) and the
# AppStream metainfo (appstreamcli validate, pedantic) as unpacked; the man pages render
# without a warning; the unpacked programs answer --version with the package's version;
# lintian finds no error (run where it is installed; its warnings are shown).
# Prints "package-deb: N passed, N failed".
set -u -o pipefail
deb=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/gp-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

checks_name=package-deb
source "$(dirname "${BASH_SOURCE[0]}")/../testing/checks.sh"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
echo "-- $(basename "$deb"): $(field Package) $version, $(dpkg-deb -I "$deb" | sed -n 's/^ size \([0-9]*\) bytes.*/\1/p') bytes"
dpkg-deb -I "$deb" control | sed 's/^/   /'
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "   " $1 " " $3 " " $6 }'

# The files, exactly: no more, no fewer (directories aside).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort >"$work/files"
{
  printf '%s\n' /usr/bin/grainpeek /usr/bin/grainpeek-cli \
    /usr/share/applications/grainpeek.desktop \
    /usr/share/metainfo/org.example.grainpeek.metainfo.xml \
    /usr/share/doc/grainpeek/copyright /usr/share/doc/grainpeek/changelog.gz \
    /usr/share/man/man1/grainpeek.1.gz /usr/share/man/man1/grainpeek-cli.1.gz
  for size in 16 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${size}x${size}/apps/grainpeek.png"; done
} | sort >"$work/expected"
check "the package holds the programs, man pages, documents, .desktop entry, metainfo and icons, and nothing else" \
  diff -u "$work/expected" "$work/files"

check "the package is grainpeek, section graphics, priority optional, with a homepage" \
  test "$(field Package) $(field Section) $(field Priority) $(field Homepage | grep -c '^https://')" = "grainpeek graphics optional 1"
description_lines=$(field Description | wc -l)
check "the description has a summary and a long text ($description_lines lines)" test "$description_lines" -ge 3
depends=$(field Depends)
check "Depends names the libraries the programs link (GTK 3, the C and C++ runtimes)" \
  bash -c '[[ "$1" == *"libgtk-3-0 (>="* && "$1" == *"libc6 (>="* && "$1" == *"libstdc++6 (>="* ]]' _ "$depends"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
check "the .desktop entry validates" bash -c '[ -z "$(desktop-file-validate "$1" 2>&1)" ]' _ "$root/usr/share/applications/grainpeek.desktop"
metainfo=$root/usr/share/metainfo/org.example.grainpeek.metainfo.xml
check "the metainfo validates (appstreamcli, pedantic) and names release $version" bash -c \
  'appstreamcli validate --no-net --pedantic --no-color "$1" >"$3" 2>&1 && ! grep -q "^[IWE]:" "$3" && grep -q "<release version=\"$2\"" "$1" || { cat "$3"; false; }' \
  _ "$metainfo" "$version" "$work/appstream.log"
for page in grainpeek grainpeek-cli; do
  check "man $page renders without a warning and names version $version" bash -c \
    'text=$(MANWIDTH=80 man --warnings -l "$1" 2>"$3") && [ ! -s "$3" ] && [[ "$text" == *"grainpeek $2"* ]] || { cat "$3"; false; }' \
    _ "$root/usr/share/man/man1/$page.1.gz" "$version" "$work/man.log"
done
check "the copyright file carries the MIT licence and the notices of stb" \
  bash -c 'grep -q "^MIT License" "$1" && grep -q "stb_image" "$1" && ! grep -q "mingw" "$1"' _ "$root/usr/share/doc/grainpeek/copyright"
check "the changelog begins with version $version" \
  bash -c 'gzip -dc "$1" | head -n 1 | grep -q "^grainpeek ($2)"' _ "$root/usr/share/doc/grainpeek/changelog.gz" "$version"
# gzip -n: a header without the file's name or time (flags 00, time 00000000).
for gz in usr/share/doc/grainpeek/changelog.gz usr/share/man/man1/grainpeek.1.gz usr/share/man/man1/grainpeek-cli.1.gz; do
  check "$gz is gzipped without a name or time" test "$(od -An -tx1 -N8 "$root/$gz" | tr -d ' ')" = 1f8b080000000000
done
check "grainpeek-cli --version answers $version" test "$("$root/usr/bin/grainpeek-cli" --version)" = "grainpeek-cli $version"
check "grainpeek --version answers $version without a display" \
  test "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/grainpeek" --version)" = "grainpeek $version"

if command -v lintian >/dev/null; then
  lintian --pedantic "$deb" >"$work/lintian.log" 2>&1
  sed -e '/running with root privileges/d' -e 's/^/   lintian: /' "$work/lintian.log"
  check "lintian finds no error" bash -c '! grep -q "^E:" "$1"' _ "$work/lintian.log"
else
  echo "  lintian is not installed (Debian's lintian): not run"
fi

finish
