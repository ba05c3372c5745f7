#!/usr/bin/env bash
# The command-line harness: a script with a bad line is refused with its line number before it
# runs anything; a recording driven through a streamed script leaves chunks that the uploader's
# commands list and hand back decodable (cli_recording.py).
set -euo pipefail
build=${MERVALO_BUILD_DIR:?}
source_dir=${MERVALO_SOURCE_DIR:?}
cli=$build/tools/mervalo-cli
work=$(mktemp -d /tmp/mervalo-cli-recording-XXXXXX)
trap 'rm -rf "$work"' EXIT
export MERVALO_DATA_DIR=$work/data

echo "== a bad line is refused with its number and nothing runs"
printf '# settings\ninvoke set_setting {"key":"a","value":"b"}\nsleep soon\n' >"$work/bad.script"
status=0
"$cli" script --ephemeral-key --fake-audio "$work/bad.script" >"$work/bad.out" 2>"$work/bad.err" || status=$?
[ "$status" -eq 2 ] || { echo "exit code $status"; exit 1; }
grep -qF "bad.script:3: sleep needs a whole number of milliseconds" "$work/bad.err" || { cat "$work/bad.err"; exit 1; }
[ ! -s "$work/bad.out" ] || { echo "a refused script ran:"; cat "$work/bad.out"; exit 1; }

echo "== a recording, then its chunks as the uploader reads them"
SPDLOG_LEVEL=mervalo=info NO_COLOR=1 python3 "$source_dir/tests/scripts/cli_recording.py" "$cli" "$work"
