#!/usr/bin/env bash
# `make run`: Mervalo as a developer walks it on one machine. The local service double starts on
# loopback with the development seed, and a development build (its own build folder, its page
# pointed at the double) starts beside it; the double stops when the application ends.
# Release builds (`make build`) are never pointed at the double. The development build keeps its
# own data folder under build/dev-run/ unless MERVALO_DATA_DIR names one, so that the double's
# accounts and sample recordings never mix with the user's own. The double keeps its world (token
# secret, accounts, meetings, uploads) in that data folder too, so that the session the application
# kept from the last run is still good in the next. Its self-update asks the double,
# which offers no update, and would trust only the tests' signing key.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/dev-run
export MERVALO_DATA_DIR=${MERVALO_DATA_DIR:-$PWD/$build/data}
port=${MERVALO_DOUBLE_PORT:-54321}
double_url=http://127.0.0.1:$port
mkdir -p "$build"

# The lock keeps the build from rewriting the files of a double that the tests are starting.
(cd tools/service-double && mkdir -p dist && flock dist/.build.lock npm run build --silent)
node tools/service-double/dist/src/main.js --port "$port" --seed dev --state-dir "$MERVALO_DATA_DIR/service-double" \
  >"$build/service-double.log" 2>&1 &
double_pid=$!
trap 'kill "$double_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

health=
for _ in $(seq 100); do
  health=$(curl -sf "$double_url/__control/health" || true)
  [ -n "$health" ] && break
  kill -0 "$double_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$health" ]; then
  echo "the service double did not start on port $port (see $build/service-double.log)" >&2
  exit 1
fi
anon_key=$(node -e 'console.log(JSON.parse(process.argv[1]).anon_key)' "$health")

(cd ui && APP_ENV=development API_BASE_URL=$double_url SUPABASE_URL=$double_url SUPABASE_ANON_KEY=$anon_key \
  npx vite build --logLevel warn --outDir "../$build/ui-dist" --emptyOutDir)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALO_BUILD_TESTS=OFF -DMERVALO_UI_DIST="$PWD/$build/ui-dist" \
  -DMERVALO_DEV_OPENER_ORIGIN="$double_url" -DMERVALO_UPDATE_ENDPOINT="$double_url/ota/latest.json" \
  -DMERVALO_UPDATE_PUBLIC_KEY="$(cat tests/fixtures/update-signing/test-key.pub.base64)"
cmake --build "$build" -j "${JOBS:-$(nproc)}"

echo "Mervalo (development build) with the service double on $double_url, data folder $MERVALO_DATA_DIR."
echo "To sign in as dev@mervalo.local, use the sign-in buttons, or run scripts/dev-sign-in.sh while Mervalo runs."
scripts/run-app.sh "$build" "$@"
