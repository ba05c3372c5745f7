#!/usr/bin/env bash
# Peak memory of the page while an imported file becomes its local copy, piece by piece against
# the whole-file decode. Usage: bench/import_memory.sh [build folder, unused]
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/import_memory.mjs
