#!/usr/bin/env bash
# Runs one program against its own Wayland compositor and tears everything down afterwards.
#
#   run_wayland_test.sh PROGRAM [ARGS...]
#
# - runs itself again under run_xvfb_test.sh (an X server, HOME, XDG_RUNTIME_DIR, a D-Bus
#   session; see there), then starts weston on that X server (its X11 backend, pixman
#   renderer, one 1024x768 output, no panel, a plain 0x303030 background) on its own socket;
#   waits up to 30 s for it;
# - the weston output is an ordinary X window: xdotool moves the pointer and presses keys
#   there (weston passes them on to its Wayland clients with the X server's keymap, the usual
#   evdev layout), and `import -window "$GP_WESTON_WINDOW"` reads back what weston shows;
# - runs the program with WAYLAND_DISPLAY set and GDK_BACKEND=wayland, DISPLAY kept for
#   the X tools (a GTK program started with GDK_BACKEND=wayland does not use it); exports
#   GP_WESTON_WINDOW (the output's X id, decimal) and GP_WESTON_PID;
# - stops weston and exits with the program's status (77 when weston or Xvfb is missing or
#   does not start).
#
# GTK draws its own title bar there (weston has no server-side decorations), as on GNOME.
set -u

if [ $# -lt 1 ]; then
  echo "usage: run_wayland_test.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${GP_WAYLAND_INNER:-}" ]; then
  if ! command -v weston >/dev/null 2>&1; then
    echo "run_wayland_test.sh: weston is not installed" >&2
    exit 77
  fi
  GP_WAYLAND_INNER=1 exec "$here/run_xvfb_test.sh" "$0" "$@"
fi
unset GP_WAYLAND_INNER

tmp="$GP_XVFB_TMP"
cat >"$tmp/weston.ini" <<'EOF'
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff303030
[keyboard]
repeat-delay=2000
EOF

socket="gp-wayland-$$"
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket="$socket" \
  --config="$tmp/weston.ini" --log="$tmp/weston.log" >"$tmp/weston.out" 2>&1 &
weston_pid=$!
cleanup() {
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

window=""
for _ in $(seq 300); do
  if [ -S "$XDG_RUNTIME_DIR/$socket" ]; then
    window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Weston Compositor.*/\1/p' | head -n 1)
    [ -n "$window" ] && break
  fi
  if ! kill -0 "$weston_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "run_wayland_test.sh: weston did not start:" >&2
  cat "$tmp/weston.out" "$tmp/weston.log" >&2 2>/dev/null
  exit 77
fi

export WAYLAND_DISPLAY="$socket"
export GDK_BACKEND=wayland
export GP_WESTON_WINDOW=$((window))
export GP_WESTON_PID=$weston_pid
"$@"
status=$?
exit $status
