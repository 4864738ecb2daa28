# Sourced by scripts/test-all and scripts/demo: a display for Windows GUI programs under
# Wine. ensure_display keeps a working $DISPLAY, else starts a private Xvfb on a free display
# number (others on the machine may show their own windows on :99, and pictures of windows
# would show theirs); stop_display ends only the Xvfb started here.
zem_xvfb_pid=

ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  mkdir -p build
  # Xvfb writes the number it chose once it accepts connections.
  : >build/xvfb.display
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >build/xvfb.display 2>build/xvfb.log &
  zem_xvfb_pid=$!
  local deadline=$((SECONDS + 60)) number
  while [ $SECONDS -lt $deadline ]; do
    number=$(head -n1 build/xvfb.display)
    if [ -n "$number" ]; then
      export DISPLAY=:$number
      xdpyinfo >/dev/null 2>&1 && return 0
    fi
    if ! kill -0 "$zem_xvfb_pid" 2>/dev/null; then
      echo "no X display: Xvfb ended at once; build/xvfb.log says:" >&2
      cat build/xvfb.log >&2
      zem_xvfb_pid=
      return 1
    fi
    sleep 0.2
  done
  echo "no X display: Xvfb gave no display number within 60 s (it wrote '${number:-}');" \
    "build/xvfb.log says:" >&2
  cat build/xvfb.log >&2
  stop_display
  return 1
}

stop_display() {
  if [ -n "$zem_xvfb_pid" ]; then
    kill "$zem_xvfb_pid" 2>/dev/null
    wait "$zem_xvfb_pid" 2>/dev/null
    zem_xvfb_pid=
  fi
}
