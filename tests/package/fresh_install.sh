#!/usr/bin/env bash
# Installs the .deb on a fresh Debian 12 and removes it again, as a user would:
#
#   fresh_install.sh dist/grainpeek_VERSION_ARCH.deb [FOLDER]
#
# FOLDER (default build-fresh-install) gets a new root/ each run, a minimal Debian 12 made by
# debootstrap from Debian's archive, and the run's log (install.log). Inside it, as root in a chroot:
# `apt install ./grainpeek_*.deb` without recommended packages (so Depends alone must bring
# every library), then grainpeek --version, grainpeek-cli --help, a start of the window
# without a display and the system's file types (the ROM image types added), then `apt purge grainpeek` and `apt autoremove --purge` of what it
# brought. Nothing of the package may be left: every file it installed is gone, and the file
# tree is the fresh one again but for the package system's own records and the system user
# and machine id that D-Bus (a dependency of GTK) adds on installation.
# Needs root (debootstrap and chroot); skips itself, saying so, without it.
# Prints "package-install: N passed, N failed".
set -u -o pipefail
deb=$(realpath "$1")
folder=$(realpath -m "${2:-build-fresh-install}")
root=$folder/root
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "package-install: skipped, needs root and debootstrap"
  exit 0
fi

checks_name=package-install
source "$(dirname "${BASH_SOURCE[0]}")/../testing/checks.sh"
log=$folder/install.log
# inside COMMAND...: runs it in the fresh system, as root, with a home of its own (so the
# programs' caches are not counted as the package's) and without a display.
inside() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    chroot "$root" "$@"
}
# The file tree, but for what the package system and the kernel keep for themselves.
tree() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune -o -print) | sort
}

rm -rf "$folder"
mkdir -p "$folder"
echo "-- debootstrap bookworm into $root (log: $log)"
start=$(date +%s)
# A second try when the first fails (a dropped connection to the archive).
if ! debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$log" 2>&1 &&
  ! { rm -rf "$root" && debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >>"$log" 2>&1; }; then
  tail -n 20 "$log"
  check "debootstrap makes a fresh Debian 12" false
  finish
fi
mkdir -p "$root/tmp/home"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
tree >"$folder/before"

inside apt-get update >>"$log" 2>&1 || inside apt-get update >>"$log" 2>&1
check "apt install ./$name installs it with what it depends on" \
  inside sh -c "cd /tmp && apt install -y --no-install-recommends ./$name >>/tmp/apt.log 2>&1"
cat "$root/tmp/apt.log" >>"$log"
echo "   $(grep -c '^Setting up' "$root/tmp/apt.log") packages set up, in $(($(date +%s) - start)) s with debootstrap"
version=$(dpkg-deb -f "$deb" Version)
check "grainpeek --version answers $version" test "$(inside grainpeek --version 2>&1)" = "grainpeek $version"
check "grainpeek-cli --help shows the usage" bash -c '[[ "$1" == "usage: grainpeek-cli COMMAND"* ]]' _ "$(inside grainpeek-cli --help 2>&1)"
check "the window program starts and says there is no display" \
  test "$(inside grainpeek /etc/hostname 2>&1; echo "status $?")" = "$(printf 'grainpeek: cannot open a window: no display (is DISPLAY set?)\nstatus 1')"
# The desktop's database of file types (shared-mime-info's trigger) has the ROM image types.
check "the system's file types now hold the three ROM image types" bash -c \
  'for t in application/x-n64-rom application/x-n64-rom-v64 application/x-n64-rom-n64; do [ -f "$1/usr/share/mime/$t.xml" ] || exit 1; done &&
   grep -qx "application/x-n64-rom-v64 application/x-n64-rom" "$1/usr/share/mime/subclasses"' _ "$root"
inside dpkg -L grainpeek >"$folder/files" 2>>"$log"

check "apt purge grainpeek and apt autoremove --purge remove it and what it brought" \
  inside sh -c "apt purge -y grainpeek >>/tmp/apt.log 2>&1 && apt autoremove --purge -y >>/tmp/apt.log 2>&1"
check "dpkg knows grainpeek no more" bash -c '! chroot "$1" dpkg -s grainpeek >/dev/null 2>&1' _ "$root"
left=""
while read -r path; do
  [ -n "$path" ] && [ ! -d "$root/$path" ] && [ -e "$root/$path" ] && left="$left $path"
done <"$folder/files"
check "every file it installed is gone" test -z "$left"
[ -n "$left" ] && echo "   left:$left"
tree >"$folder/after"
# D-Bus's system user (and the backups of the files it was written to) and machine id stay.
diff "$folder/before" "$folder/after" | grep '^[<>]' |
  grep -v -x -e '> ./etc/machine-id' -e '> ./etc/shadow-' -e '> ./etc/gshadow-' >"$folder/diff"
check "the file tree is the fresh one again" test ! -s "$folder/diff"
sed 's/^/   /' "$folder/diff"
rm -rf "$root"
finish
