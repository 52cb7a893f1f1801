#!/bin/sh
# Runs a test program under a window manager on the X server of $DISPLAY (a server of its
# own, from xvfb-run): frames, title bars and the manager's own placing, as on a desktop.
# Fails when the manager does not take the screen, rather than testing without one.
unset QT_QPA_PLATFORM
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  i=$((i + 1))
  if [ "$i" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "with_window_manager.sh: openbox did not start" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
exit "$rc"
