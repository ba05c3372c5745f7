#!/usr/bin/env bash
# The settings page, the audio check and file import on the real desktop (Xvfb, the real shell and
# core, a PulseAudio daemon of its own with null sinks, the service double), driven with the mouse
# and keyboard as a user does: the theme switch turns the whole window dark and back; launch at
# login writes and removes the autostart entry; the audio check fails on a silent microphone and
# passes with a tone on it and the chime heard through the speakers' monitor; a WAV and an MP3 file
# import end to end with a local 16 kHz copy, an M4A file of three minutes too and then plays, and a
# ".MOV" file imports without one.
# Screenshots of the windows are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
test_name=desktop_settings_import
needs=(keyring pulseaudio double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

# A daemon of this test's own, so that no other test's tone reaches the silent microphone. The web
# view's audio finds PulseAudio only at $XDG_RUNTIME_DIR/pulse/native, so the socket is put there.
mkdir -p "$work/runtime/pulse" "$work/pulse"
cat >"$work/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/runtime/pulse/native
load-module module-null-sink sink_name=speakers rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed rate=48000 channels=1
load-module module-remap-source source_name=mic master=mic_feed.monitor
set-default-sink speakers
set-default-source mic
PA
bash "$MERVALO_SOURCE_DIR/scripts/services/pulseaudio.sh" "$work/pulse" "$work/pulse.pa" &
helper_pids+=($!)
export PULSE_SERVER="unix:$work/runtime/pulse/native"
wait_for pactl info >/dev/null || fail "the test's PulseAudio daemon did not start"

# The mean brightness (0 to 255) of the main window, from every eighth pixel of every eighth row.
brightness() {
  xwd -silent -id "$main" >"$work/shot.xwd"
  python3 - "$work/shot.xwd" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header, width, height, order, bits, line = fields[0], fields[4], fields[5], fields[7], fields[11], fields[12]
masks = fields[14:17]
pixels = data[header + 12 * fields[19]:]
step = bits // 8
def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    return ((value & mask) >> shift) * 255 // (mask >> shift)
total = count = 0
for y in range(0, height, 8):
    for x in range(0, width, 8):
        at = y * line + x * step
        value = int.from_bytes(pixels[at:at + step], "little" if order == 0 else "big")
        r, g, b = (channel(value, mask) for mask in masks)
        total += 0.2126 * r + 0.7152 * g + 0.0722 * b
        count += 1
print(round(total / count))
PY
}

# The controls, by what they are and say; each click lets the page settle a moment, as a user's eye does.
click() { # role, name
  click_control "$1" "$2"
  sleep 1.5
}
open_home() { click link בית; }
open_settings() { click link הגדרות; }
open_settings_section() { click button "$1"; } # the section's name in the list
theme_light() { click radio "ערכת נושא בהירה"; }
theme_dark() { click radio "ערכת נושא כהה"; }
launch_at_login_switch() { click switch "הפעלת מרוולו עם הדלקת המחשב"; }
audio_check_button() { click button "בדיקת שמע"; }
audio_check_again() { click button "לבדוק שוב"; }
home_import_button() { click button "ייבוא הקלטה"; }
import_drop_zone() { click button "גררו קובץ לכאן או בחרו מהמחשב"; }
import_start() { click button ייבוא; }

start_on_double

echo "$(date +%T) == the theme switch turns the whole application dark and back"
open_settings
light=$(brightness)
theme_dark
screenshot settings-general-dark
dark=$(brightness)
open_home
home_dark=$(brightness)
screenshot home-dark
open_settings
theme_light
back=$(brightness)
screenshot settings-general-light
[ "$light" -gt 180 ] && [ "$back" -gt 180 ] || fail "the light look is not light: brightness $light, then $back"
[ "$dark" -lt 60 ] && [ "$home_dark" -lt 60 ] || fail "the dark look is not dark: settings $dark, home $home_dark"
echo "$(date +%T) desktop_settings_import: brightness light $light, dark $dark (home $home_dark), light again $back"

echo "$(date +%T) == launch at login writes and removes the autostart entry"
entry="$work/config/autostart/mervalo.desktop"
autostart_state() { [ -f "$entry" ] && grep -q -- "^Exec=.*mervalo-on-double.* --autostart$" "$entry" && echo on || echo off; }
flipped() { [ "$(autostart_state)" = "$1" ] && echo "$1"; }
before=$(autostart_state)
after=$([ "$before" = on ] && echo off || echo on)
launch_at_login_switch
wait_for flipped "$after" >/dev/null || fail "launch at login did not turn $after"
launch_at_login_switch
wait_for flipped "$before" >/dev/null || fail "launch at login did not turn $before again"
echo "$(date +%T) desktop_settings_import: the autostart entry went $before, $after, $before"

echo "$(date +%T) == the audio check fails with a silent microphone and passes with a tone and the chime"
audio_check_reports() { # status: how many reports of it the service has
  control GET /reports | python3 -c "
import json, sys
print(sum(1 for r in json.load(sys.stdin)['analytics'] if r['body'].get('event') == 'audio_check' and r['body']['properties'].get('status') == '$1') or '')"
}
open_settings_section שמע
audio_check_button
wait_for audio_check_reports mic_fail >/dev/null || fail "the audio check did not fail on a silent microphone"
screenshot audio-check-failed
play_tone mic_feed 1000 120
# The failed check offers to run again.
audio_check_again
wait_for audio_check_reports mic_ok >/dev/null || fail "the audio check did not hear the tone on the microphone"
# Only the check's chime plays through the speakers, whose monitor is the computer's sound.
wait_for audio_check_reports system_ok >/dev/null || fail "the audio check did not hear its chime through the speakers"
screenshot audio-check-passed
[ "$(audio_check_reports system_fail)" = "" ] || fail "the system sound test failed before it passed"
echo "$(date +%T) desktop_settings_import: silent microphone failed; tone and chime passed"

echo "$(date +%T) == files import end to end, with a local copy except for a MOV"
# The import's meeting on the service, once it was finalised with the file's bytes stored.
imported_meeting() { # file
  control GET /objects | python3 -c "
import json, sys
print(next((o['object_key'] for o in json.load(sys.stdin)['objects'] if o['object_key'].endswith('/$(basename "$1")') and o['sha256'] == '$(sha256sum "$1" | cut -d' ' -f1)'), ''))" |
    grep -q . || return 1
  control GET /tables/meetings | python3 -c "
import json, sys
title = '$(basename "${1%.*}")'
print(next((m['id'] for m in json.load(sys.stdin)['rows'] if m['source'] == 'import' and m['title'] == title and m['status'] != 'draft'), ''))"
}
local_copy_bytes() { # meeting id: the size of its local copy, as the core's console has it
  sed -n "s/.*import_audio_stored_locally meeting_id=$1 .* bytes=\([0-9]*\).*/\1/p" "$work/app.log"
}
import_through_page() { # file, screenshot name; sets `meeting`
  open_home
  home_import_button
  import_drop_zone
  local dialog
  dialog=$(wait_for other_window) || fail "the open-file dialog did not show for $1"
  sleep 1
  # The location field takes a typed path. A dialog still settling may lose keys, and Return may
  # first close the field's completions: the path is typed afresh until the dialog closes.
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool windowfocus --sync "$dialog" key ctrl+l sleep 0.3 key ctrl+a type --delay 20 "$1"
    sleep 0.5
    xdotool windowfocus --sync "$dialog" key Return sleep 1
    other_window >/dev/null || break
    xdotool windowfocus --sync "$dialog" key Return sleep 1
    other_window >/dev/null || break
  done
  other_window >/dev/null && fail "the open-file dialog did not take $1 ($attempt tries)"
  sleep 2
  screenshot "$2"
  import_start
  meeting=$(wait_for imported_meeting "$1") || fail "$(basename "$1") was not imported"
}
expect_local_copy() { # file, seconds
  local bytes
  bytes=$(wait_for local_copy_bytes "$meeting") || fail "$(basename "$1") got no local copy"
  # 16-bit mono at 16 kHz after a 44-byte header; an MP3's decoder may add a frame at either end.
  python3 -c "import sys; sys.exit(abs(($bytes - 44) / 32000 - $2) > 0.1)" ||
    fail "the local copy of $(basename "$1") holds $bytes bytes, not $2 s at 16 kHz"
  echo "$(date +%T) desktop_settings_import: $(basename "$1") imported with a local copy of $bytes bytes"
}

sox -n -r 44100 -c 2 -b 16 "$work/standup.wav" synth 4 sine 440 vol 0.5
import_through_page "$work/standup.wav" import-chosen
expect_local_copy "$work/standup.wav" 4
cp "$MERVALO_SOURCE_DIR/tests/fixtures/import/tone-3s.mp3" "$work/tone.mp3"
import_through_page "$work/tone.mp3" import-chosen-mp3
expect_local_copy "$work/tone.mp3" 3

# Three minutes of AAC in an M4A file, as a phone records a call: the web view's AAC decoder makes
# its local copy, and once the service has processed it the meeting's page plays it.
gst-launch-1.0 -q audiotestsrc num-buffers=7752 samplesperbuffer=1024 freq=440 volume=0.4 ! audio/x-raw,rate=44100,channels=2 ! \
  avenc_aac ! mp4mux ! filesink location="$work/call.m4a"
import_through_page "$work/call.m4a" import-chosen-m4a
expect_local_copy "$work/call.m4a" 180
control POST "/meetings/$meeting/status" '{"status":"ready"}' >/dev/null || fail "the imported meeting could not be made ready"
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
play_point=$(control_point button ניגון) || fail "the imported M4A meeting's player did not load"
# shellcheck disable=SC2086 # the point is two numbers
heard=$("$MERVALO_SOURCE_DIR/bench/first_sound.py" speakers.monitor xdotool mousemove --window "$main" $play_point click 1)
[ "$heard" != none ] || fail "the imported M4A meeting did not play"
screenshot import-m4a-playing
echo "$(date +%T) desktop_settings_import: call.m4a plays from its local copy"

# A QuickTime file that says it lasts four seconds: its length is all the page reads from it.
python3 - "$work/clip.MOV" <<'PY'
import struct, sys
box = lambda kind, body: struct.pack(">I", 8 + len(body)) + kind + body
mvhd = box(b"mvhd", bytes(12) + struct.pack(">II", 1000, 4000) + bytes(80))
open(sys.argv[1], "wb").write(box(b"ftyp", b"qt  " + bytes(4) + b"qt  ") + box(b"moov", mvhd) + box(b"mdat", bytes(4096)))
PY
import_through_page "$work/clip.MOV" import-chosen-mov
# The page goes home once the import is done; a local copy would have been stored before that.
sleep 3
screenshot home-after-mov
[ -z "$(local_copy_bytes "$meeting")" ] || fail "the MOV file got a local copy"
echo "$(date +%T) desktop_settings_import: clip.MOV imported without a local copy"
stop_app
