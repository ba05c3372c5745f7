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
#
# The double also serves the website's sign-up and log-in pages, and hands the link that every
# sign-in ends with to the running application, as a second launch does: a development build has
# no mervalo: handler on the desktop, and registers none.
#
# Only what runs is built: the desktop program (no tests, benchmarks or tools), the page and the
# double only when their sources changed, so a second run with nothing changed starts in seconds.
# The terminal shows warnings, errors and where things are; everything else goes to the log file.
# MERVALO_DEV_BUILD_DIR moves the build folder (the desktop tests build their own), and
# MERVALO_DEV_BUILD_ONLY=1 stops once everything is built, without starting Mervalo.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MERVALO_DEV_BUILD_DIR:-build/dev-run}
mkdir -p "$build"
build=$(cd "$build" && pwd)
export MERVALO_DATA_DIR=${MERVALO_DATA_DIR:-$build/data}
port=${MERVALO_DOUBLE_PORT:-54321}
double_url=http://127.0.0.1:$port
app=$build/src/shell/mervalo
log=$build/run.log
: >"$log"
echo "Mervalo's development run: everything but warnings and errors goes to $log"

# Runs a step with its output in the log; a failure shows the end of it.
quietly() { # what, command...
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "$what failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
# Whether a file in the folders is newer than the stamp, or there is no stamp yet.
changed_since() { # stamp, folders...
  local stamp=$1
  shift
  [ -e "$stamp" ] || return 0
  [ -n "$(find "$@" \( -name node_modules -o -name dist -o -name test-screenshots \) -prune -o -type f -newer "$stamp" -print -quit)" ]
}

# The lock keeps the build from rewriting the files of a double that the tests are starting.
if changed_since tools/service-double/dist/tools/service-double/src/main.js tools/service-double/src tools/service-double/tsconfig.json \
  ui/base/api/record-lists.ts; then
  quietly "building the service double" bash -c 'cd tools/service-double && mkdir -p dist && flock dist/.build.lock npm run build --silent'
fi
node tools/service-double/dist/tools/service-double/src/main.js --port "$port" --seed dev --state-dir "$MERVALO_DATA_DIR/service-double" \
  --open-links-with "$app" >>"$log" 2>&1 &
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
  echo "the service double did not start on port $port (see $log)" >&2
  exit 1
fi
anon_key=$(node -e 'console.log(JSON.parse(process.argv[1]).anon_key)' "$health")

# The page is built again only when its sources or its settings changed.
ui_settings="APP_ENV=development API_BASE_URL=$double_url SUPABASE_URL=$double_url SUPABASE_ANON_KEY=$anon_key WEBSITE_BASE_URL=$double_url"
ui_stamp=$build/ui-dist.built
if [ "$(cat "$ui_stamp" 2>/dev/null)" != "$ui_settings" ] || changed_since "$ui_stamp" ui; then
  echo "$ui_settings" >"$build/ui-dist.building"
  # shellcheck disable=SC2086 # the settings are words of the form NAME=value
  quietly "building the interface" bash -c "cd ui && env $ui_settings npx vite build --logLevel warn --outDir '$build/ui-dist' --emptyOutDir"
  mv "$build/ui-dist.building" "$ui_stamp"
fi

configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALO_BUILD_TESTS=OFF -DMERVALO_BUILD_BENCHMARKS=OFF -DMERVALO_BATCH_SIZE=8
  -DMERVALO_UI_DIST="$build/ui-dist" -DMERVALO_DEV_OPENER_ORIGIN="$double_url"
  -DMERVALO_UPDATE_ENDPOINT="$double_url/ota/latest.json"
  -DMERVALO_UPDATE_PUBLIC_KEY="$(cat tests/fixtures/update-signing/test-key.pub.base64)")
if [ ! -f "$build/CMakeCache.txt" ] || [ "$(cat "$build/configured-with" 2>/dev/null)" != "${configure[*]}" ]; then
  quietly "configuring the build" cmake -S . -B "$build" "${configure[@]}"
  echo "${configure[*]}" >"$build/configured-with"
fi
[ -x "$app" ] || echo "building Mervalo: a few minutes the first time"
quietly "building Mervalo" cmake --build "$build" --target mervalo -j "${JOBS:-$(nproc)}"
[ "${MERVALO_DEV_BUILD_ONLY:-}" != 1 ] || exit 0

echo "The service double listens on $double_url; Mervalo keeps its data in $MERVALO_DATA_DIR."
echo "Sign in with any button of the sign-in page: the double signs in dev@mervalo.local (or run scripts/dev-sign-in.sh)."
# Console lines of information and the log file's own echoes go to the log only.
scripts/run-app.sh "$build" "$@" > >(tee -a "$log" | grep --line-buffered -v -E '^[0-9T:.-]+Z +(trace|debug|info) |^\[mervalo\] ') 2>&1
