#!/usr/bin/env bash
# Smoke test of the real Win32 window under wine:
#
#   win32_smoke.sh WINDOWS_BUILD LINUX_BUILD [PROGRAM_FOLDER]
#
# grainpeek.exe and grainpeek-cli.exe are those of PROGRAM_FOLDER when it is named (the
# unpacked Windows zip), else of WINDOWS_BUILD.
# Needs DISPLAY (an X server without a window manager) and WINEPREFIX (a booted prefix whose
# X11 driver draws its own window frames: "Managed"="N"), as scripts/test-windows.sh sets up.
# With a ROM from the ROM folder (../shared/roms beside the checkout, or GRAINPEEK_ROMS) it
#   0. exports a texture with grainpeek-cli.exe from and to paths in Japanese, which must give
#      the PNG the Linux grainpeek-cli writes;
#   1. starts grainpeek.exe with a copy of the ROM (under a Japanese name) and compares the window's client area, pixel
#      for pixel, with the framebuffer the headless backend draws for the same start
#      (gp_headless_frame of the Linux build);
#   2. clicks "Save As...", types a path into the save dialog, and checks that the saved file
#      equals the ROM;
#   3. presses Escape and Alt+F4 on the window, which must still take keys after them and
#      stay open;
#   4. clicks the caption's close button: the program must end with exit status 0.
# Skips, saying so, when no ROM folder is there. Prints "win32-smoke: N passed, N failed".
set -u -o pipefail

windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
roms=${GRAINPEEK_ROMS:-$here/../../../shared/roms}

exe=$windows_build/app/grainpeek.exe
cli_exe=$windows_build/cli/grainpeek-cli.exe
if [ -n "${3:-}" ]; then
  exe=$(cd "$3" && pwd)/grainpeek.exe
  cli_exe=$(cd "$3" && pwd)/grainpeek-cli.exe
fi
probe_exe=$windows_build/tests/window/gp_win32_probe.exe
frame_tool=$linux_build/tests/window/gp_headless_frame
linux_cli=$linux_build/cli/grainpeek-cli
for f in "$exe" "$cli_exe" "$probe_exe" "$frame_tool" "$linux_cli"; do
  if [ ! -x "$f" ] && [ ! -f "$f" ]; then
    echo "win32 smoke: $f is missing" >&2
    exit 1
  fi
done
rom_source=$(ls "$roms"/*.z64 2>/dev/null | head -n 1)
if [ -z "$rom_source" ]; then
  echo "win32 smoke: skipped, no ROM images in $roms"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gp-win32-smoke.XXXXXX")
app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null; fi
  rm -rf "$work"
}
# The screen at a failure, kept beside the Windows build for looking at it.
failure_shot() { import -window root "$windows_build/win32_smoke_failure_$1.png" 2>/dev/null; }
trap cleanup EXIT

# After the Nth failure: the screen is kept, and the FAIL line says where.
check_failed() { failure_shot "$1"; echo " (screen: $windows_build/win32_smoke_failure_$1.png)"; }
checks_name=win32-smoke
source "$here/../testing/checks.sh"

probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
# poll SECONDS COMMAND...: retries COMMAND every half second until it succeeds.
poll() {
  local tries=$(($1 * 2)); shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
window_open() { probe client >/dev/null; }
dialog_open() { probe dialog >/dev/null; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
unix_to_wine() { echo "Z:$1" | tr / '\\'; }

# Wine passes the arguments on through the locale's character set.
export LC_ALL=C.UTF-8
folder=$work/日本
rom=$folder/ロム.z64
mkdir -p "$folder"
cp "$rom_source" "$rom"

# 0. The command line with non-ASCII paths, against the Linux tool.
wine "$cli_exe" export "$(unix_to_wine "$rom")" --codec rgba16 --size 32x32 --offset 0x1000 \
  -o "$(unix_to_wine "$folder/矢印.png")" >"$work/cli.log" 2>&1
"$linux_cli" export "$rom" --codec rgba16 --size 32x32 --offset 0x1000 -o "$work/linux.png" >>"$work/cli.log" 2>&1
check "grainpeek-cli.exe exports between Japanese paths what the Linux tool does" cmp -s "$folder/矢印.png" "$work/linux.png"

# The headless frame of the same start; the file name is part of it (the status bar).
"$frame_tool" "$work/expected.png" "$rom" || { echo "win32 smoke: gp_headless_frame failed" >&2; exit 1; }

xdotool mousemove 0 0   # the pointer away from the window: nothing is hovered
# Started in the work folder, where the save dialog then opens.
( cd "$work" && wine "$exe" "$(unix_to_wine "$rom")" >"$work/app.log" 2>&1; echo $? >"$work/status" ) &
app_pid=$!

if ! poll 60 window_open; then
  check "the window opens" false
  finish
fi
read -r cx cy cw ch < <(probe client)
check "client area is 640x616" test "$cw x $ch" = "640 x 616"

# snap FILE: the client area as an opaque PNG; same A B: no pixel differs.
snap() {
  import -window root "$work/screen.png" 2>/dev/null &&
    convert "$work/screen.png" -crop "640x616+$cx+$cy" +repage -alpha off "$1"
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# previews_same A B: the same in the preview views (which only the texture offset changes).
previews_same() {
  convert "$1" -crop 264x228+348+142 +repage "$work/a_views.png" &&
    convert "$2" -crop 264x228+348+142 +repage "$work/b_views.png" &&
    same "$work/a_views.png" "$work/b_views.png"
}

# 1. The first idle frame, against the headless one.
convert "$work/expected.png" -alpha off "$work/expected_rgb.png"
matches_headless() { snap "$work/shot.png" && same "$work/shot.png" "$work/expected_rgb.png"; }
check "screenshot equals the headless framebuffer" poll 20 matches_headless

# 2. Save As... through the wine save dialog.
xdotool mousemove $((cx + 90)) $((cy + 36)) click 1
if poll 30 dialog_open; then   # on top and drawn
  read -r fx fy < <(probe dialog)
  # Keys go to the window under the pointer (no window manager): it rests on the name box.
  # A name without shifted characters, checked before Return: a busy machine may lose a key.
  name_box_focused() { probe focused; }
  typed_name() { [ "$(probe typed)" = saved.bin ]; }
  for _ in 1 2 3; do
    xdotool mousemove "$fx" "$fy" click 1
    poll 10 name_box_focused
    xdotool key --delay 20 End $(printf 'BackSpace %.0s' $(seq 40))
    xdotool type --delay 40 saved.bin
    poll 5 typed_name && break
  done
  xdotool key Return
  saved() { [ -f "$work/saved.bin" ] && ! dialog_open; }
  poll 30 saved
  check "Save As writes a copy equal to the file" cmp -s "$work/saved.bin" "$rom"
else
  check "the save dialog opens" false
fi

# 3. Escape and Alt+F4 go to the program, which stays open.
# The pointer on the offset box until the window shows it hovered; offset_box: until the
# window is still, then a click on the box until the window shows its editor.
snap "$work/away.png"
xdotool mousemove $((cx + 40)) $((cy + 56))
hovered() { snap "$work/hovered.png" && ! same "$work/hovered.png" "$work/away.png"; }
poll 10 hovered
still() { snap "$work/still_a.png" && snap "$work/still_b.png" && same "$work/still_a.png" "$work/still_b.png"; }
editing() { snap "$work/editing.png" && ! same "$work/editing.png" "$work/still_b.png"; }
offset_box() {
  poll 10 still
  xdotool click 1
  poll 10 editing
}
offset_box
xdotool key Escape
xdotool key alt+F4
# The keys did reach the window: an offset typed into the offset box after them moves the
# previews, and the window is still open once it has.
snap "$work/before_keys.png"
offset_box
xdotool type --delay 50 "40"
xdotool key Return
previews_moved() { snap "$work/after_keys.png" && ! previews_same "$work/after_keys.png" "$work/before_keys.png"; }
check "the window still takes keys" poll 10 previews_moved
check "Escape and Alt+F4 leave the window open" window_open

# 4. The close button ends the program with status 0.
if read -r bx by < <(probe close); then
  xdotool mousemove "$bx" "$by" click 1
  poll 30 app_ended
  check "the close button closes the window" app_ended
  wait "$app_pid" 2>/dev/null
  check "exit status 0" test "$(cat "$work/status" 2>/dev/null)" = 0
else
  check "the caption has a close button" false
fi
finish
