#pragma once

// A finished session's audio read back the way the application reads it: each channel's chunks
// decrypted and decoded in sequence order, and the meeting's mix as playback and export build it.

#include <map>
#include <string>
#include <vector>

#include "platform/linux/pulse_audio_backend.h"
#include "recorder/recorder_fixture.h"
#include "util/uuid.h"

namespace mervalo::test {

struct RecordedSession {
    std::size_t chunk_count { 0 };
    // By channel text ("microphone", "system").
    std::map<std::string, std::vector<float>> tracks;
    // The mix as it comes out of the meeting's WAV file.
    std::vector<float> mix;
};

// A recorder on the audio server (PULSE_SERVER, else the session's), with a data folder of its
// own and one for the sounds the test plays.
struct RecorderOnPulse {
    TempDir data;
    TempDir tones;
    platform::SystemClock clock;
    std::shared_ptr<db::SharedDatabase> database = open_test_database(data);
    recorder::Recorder recorder { data.path(), database, test_key(), clock,
        audio::CaptureServices { .backend = std::make_shared<platform::PulseAudioBackend>() } };
    store_update::InstallGate gate { [](std::string_view) {} };
};

// Fails the calling test (and returns what it read) when a chunk cannot be read or decoded.
[[nodiscard]] RecordedSession read_recorded_session(recorder::Recorder&, Uuid session_id);

}
