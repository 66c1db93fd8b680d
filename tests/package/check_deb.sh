#!/usr/bin/env bash
# Checks the .deb that scripts/package.sh made:
#
#   check_deb.sh dist/grainpeek_VERSION_ARCH.deb
#
# Lists its contents and control fields, then checks: every file a desktop needs is there
# and nothing else, the desktop's files named by one id; the fields (version, section,
# homepage, a description, Depends worked out from the libraries, GTK's among them); the
# .desktop entry (desktop-file-validate) and the AppStream metainfo (appstreamcli validate,
# pedantic) as unpacked; the file types: with the package's types and entry in a desktop
# database of their own (update-mime-database, update-desktop-database), ROM images in each
# byte order get their type and open with grainpeek, and other binary files do not; the man
# pages render without a warning and pass mandoc's lint; bash-completion loads the completion
# of grainpeek-cli; the unpacked programs answer
# --version with the package's version; lintian has nothing to say, down to its pedantic and
# information notes (the hardening of the programs among them; run where it is installed).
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

# The files, exactly: no more, no fewer (directories aside). The desktop entry, the
# catalogue entry and the file types are named by one reverse-DNS id.
app_id=org.example.grainpeek
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort >"$work/files"
{
  printf '%s\n' /usr/bin/grainpeek /usr/bin/grainpeek-cli \
    /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/mime/packages/$app_id.xml /usr/share/bash-completion/completions/grainpeek-cli \
    /usr/share/doc/grainpeek/copyright /usr/share/doc/grainpeek/changelog.gz \
    /usr/share/man/man1/grainpeek.1.gz /usr/share/man/man1/grainpeek-cli.1.gz
  for size in 16 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${size}x${size}/apps/grainpeek.png"; done
} | sort >"$work/expected"
check "the package holds the programs, man pages, documents, .desktop entry, metainfo, file types, icons and bash completion, and nothing else" \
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
entry=$root/usr/share/applications/$app_id.desktop
check "the .desktop entry validates" bash -c '[ -z "$(desktop-file-validate "$1" 2>&1)" ]' _ "$entry"
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
check "the metainfo validates (appstreamcli, pedantic), names release $version and launches $app_id.desktop" bash -c \
  'appstreamcli validate --no-net --pedantic --no-color "$1" >"$3" 2>&1 && ! grep -q "^[IWE]:" "$3" && grep -q "<release version=\"$2\"" "$1" &&
   grep -q "<launchable type=\"desktop-id\">$4.desktop</launchable>" "$1" || { cat "$3"; false; }' \
  _ "$metainfo" "$version" "$work/appstream.log" "$app_id"

# The file types as a desktop sees them once the package is installed: the system's types
# (shared-mime-info's own) and the package's compiled by update-mime-database, and the entry
# indexed by update-desktop-database, in a folder of their own that gio alone is pointed at
# (with the package's programs on PATH, which the entry's TryExec looks for).
xdg=$work/xdg
mkdir -p "$xdg/mime/packages" "$xdg/applications" "$work/home" "$work/samples"
cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/$app_id.xml" "$xdg/mime/packages/"
cp "$entry" "$xdg/applications/"
on_desktop() {
  env PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$xdg" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    XDG_CONFIG_DIRS="$work/home" "$@"
}
# silently COMMAND...: COMMAND succeeds and prints nothing (what it printed is shown otherwise).
silently() {
  local out
  out=$("$@" 2>&1) && [ -z "$out" ] || { printf '   %s\n' "$out"; false; }
}
check "update-mime-database takes the file types without a remark" silently on_desktop update-mime-database "$xdg/mime"
check "update-desktop-database takes the entry without a remark" silently on_desktop update-desktop-database "$xdg/applications"
check "the entry claims the three ROM image types and nothing else" \
  test "$(sed -n 's/^MimeType=//p' "$entry")" = "application/x-n64-rom;application/x-n64-rom-v64;application/x-n64-rom-n64;"
# sample_opens NAME HEADER TYPE OPENER: a file NAME of 64 bytes that start with HEADER (printf
# escapes) has the type TYPE, whose default program is OPENER ("" for none).
sample_opens() {
  local file=$work/samples/$1 type opener
  { printf "$2"; head -c 60 /dev/zero; } >"$file"
  type=$(on_desktop gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
  opener=$(on_desktop gio mime "$type" | sed -n 's/^Default application for .*: //p')
  [ "$type $opener" = "$3 $4" ] || { echo "   $1: $type, opened by '$opener'"; false; }
}
while read -r name header type; do
  check "$name is $type and opens with grainpeek" sample_opens "$name" "$header" "$type" "$app_id.desktop"
done <<'EOF'
rom.z64 \x80\x37\x12\x40 application/x-n64-rom
rom.v64 \x37\x80\x40\x12 application/x-n64-rom-v64
rom.n64 \x40\x12\x37\x80 application/x-n64-rom-n64
misnamed.v64 \x80\x37\x12\x40 application/x-n64-rom
unnamed.rom \x37\x80\x40\x12 application/x-n64-rom-v64
EOF
check "another binary file is application/octet-stream and does not open with grainpeek" \
  sample_opens other.bin '\x01\x02\x03\x04' application/octet-stream ""
for page in grainpeek grainpeek-cli; do
  check "man $page renders without a warning and names version $version" bash -c \
    'text=$(MANWIDTH=80 man --warnings -l "$1" 2>"$3") && [ ! -s "$3" ] && [[ "$text" == *"grainpeek $2"* ]] || { cat "$3"; false; }' \
    _ "$root/usr/share/man/man1/$page.1.gz" "$version" "$work/man.log"
  check "man $page passes mandoc's lint" bash -c \
    'mandoc -T lint -W warning "$1" >"$2" 2>&1 || { cat "$2"; false; }' _ "$root/usr/share/man/man1/$page.1.gz" "$work/mandoc.log"
done
check "the copyright file carries the MIT licence and the notices of stb" \
  bash -c 'grep -q "^MIT License" "$1" && grep -q "stb_image" "$1" && ! grep -q "mingw" "$1"' _ "$root/usr/share/doc/grainpeek/copyright"
check "the changelog begins with version $version" \
  bash -c 'gzip -dc "$1" | head -n 1 | grep -q "^grainpeek ($2)"' _ "$root/usr/share/doc/grainpeek/changelog.gz" "$version"
# gzip -n: a header without the file's name or time (flags 00, time 00000000).
for gz in usr/share/doc/grainpeek/changelog.gz usr/share/man/man1/grainpeek.1.gz usr/share/man/man1/grainpeek-cli.1.gz; do
  check "$gz is gzipped without a name or time" test "$(od -An -tx1 -N8 "$root/$gz" | tr -d ' ')" = 1f8b080000000000
done
# bash-completion, as an interactive shell has it, loads the package's completion the first
# time grainpeek-cli is completed (from the package's share/, where it looks first here).
if [ -f /usr/share/bash-completion/bash_completion ]; then
  check "bash-completion loads the package's completion of grainpeek-cli, which offers export and export-palette for 'ex'" \
    env -i PATH="$root/usr/bin:$PATH" HOME="$work/home" XDG_DATA_DIRS="$root/usr/share" bash --norc -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion grainpeek-cli && [ "$(complete -p grainpeek-cli)" = "complete -F _grainpeek_cli grainpeek-cli" ] || exit 1
      COMP_WORDS=(grainpeek-cli ex) COMP_CWORD=1
      _grainpeek_cli
      [ "${COMPREPLY[*]}" = "export export-palette" ] || { echo "   offered: ${COMPREPLY[*]}"; exit 1; }'
else
  echo "  bash-completion is not installed (Debian's bash-completion): its loading is not checked"
fi
check "grainpeek-cli --version answers $version" test "$("$root/usr/bin/grainpeek-cli" --version)" = "grainpeek-cli $version"
check "grainpeek --version answers $version without a display" \
  test "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/grainpeek" --version)" = "grainpeek $version"

if command -v lintian >/dev/null; then
  lintian --pedantic --info --display-experimental "$deb" >"$work/lintian.log" 2>&1
  sed -e '/running with root privileges/d' -e 's/^/   lintian: /' "$work/lintian.log"
  check "lintian has no remark (error, warning, information, pedantic or experimental)" \
    bash -c '! grep -q "^[EWIPX]:" "$1"' _ "$work/lintian.log"
else
  echo "  lintian is not installed (Debian's lintian): not run"
fi

finish
