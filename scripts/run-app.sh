#!/usr/bin/env bash
# Starts the desktop application from a build folder.
set -euo pipefail
build=${1:-build/release}
if [ ! -x "$build/src/shell/mervalo" ]; then
  echo "Mervalo's desktop shell is not built yet: the core, its tests and mervalo-cli are ready ($build/tools/mervalo-cli)."
  exit 0
fi
exec "$build/src/shell/mervalo" "${@:2}"
