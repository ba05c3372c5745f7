#!/usr/bin/env bash
# A one-hour meeting's backlog uploaded by the page's uploader to the service double on loopback,
# beside curl sending the same bytes (ui/capture/upload-hour.bench.ts). Needs no build folder.
# Usage: bench/upload_hour.sh   (MERVALO_BENCH_CHUNKS sets the chunks per channel; 900 by default)
set -euo pipefail
cd "$(dirname "$0")/../ui"
npx vitest bench --run --project unit capture/upload-hour.bench.ts
