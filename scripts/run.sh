#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build
if [ -x build/ui/telvanis ]; then
  exec build/ui/telvanis "$@"
fi
echo "The desktop program is not built yet; the libraries and tests are in build/."
