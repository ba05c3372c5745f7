#!/usr/bin/env bash
# A one-hour meeting's backlog recovered and uploaded by the page's uploader through the real core
# (the build's mervalo-cli) to the service double on loopback, beside curl sending the same bytes
# (ui/capture/upload-hour.bench.ts). The backlog is sealed with the test keyring's key, which the
# core finds there. Usage: bench/upload_hour.sh [build folder]
#   (MERVALO_BENCH_CHUNKS sets the chunks per channel; 900 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
[ -x "$build/tools/mervalo-cli" ] && [ -x "$build/bench/mervalo_upload_backlog" ] || { echo "build $build first"; exit 1; }
# shellcheck source=../scripts/test-services.sh
source scripts/test-services.sh
cd ui
MERVALO_CLI="${MERVALO_CLI:-$build/tools/mervalo-cli}" MERVALO_UPLOAD_BACKLOG="$build/bench/mervalo_upload_backlog" \
  npx vitest bench --run --project unit capture/upload-hour.bench.ts
