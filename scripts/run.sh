#!/usr/bin/env bash
# Builds the program and starts it. Without a display (a headless machine) it runs on a virtual
# screen instead, so the start can still be watched with screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build
program=build/ui/telvanis
if [ ! -x "$program" ]; then
  echo "The desktop program was not built (configure with -DTELV_BUILD_UI=ON)." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Telvanis on a virtual screen (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
fi
exec "$program" "$@"
