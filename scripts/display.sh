# Sourced by scripts/test-all and scripts/demo: a display for Windows GUI programs under
# Wine. ensure_display keeps a working $DISPLAY, else uses :99, starting a private Xvfb
# there when nothing answers; stop_display ends only the Xvfb started here.
zem_xvfb_pid=

ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  export DISPLAY=:99
  if xdpyinfo >/dev/null 2>&1; then return 0; fi
  mkdir -p build
  Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >build/xvfb.log 2>&1 &
  zem_xvfb_pid=$!
  local _
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "no X display: Xvfb did not start (see build/xvfb.log)" >&2
  return 1
}

stop_display() {
  if [ -n "$zem_xvfb_pid" ]; then
    kill "$zem_xvfb_pid" 2>/dev/null
    wait "$zem_xvfb_pid" 2>/dev/null
    zem_xvfb_pid=
  fi
}
