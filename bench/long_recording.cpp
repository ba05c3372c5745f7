// Whether a recording stays flat for five hours: the duration cap's 17,990 seconds (2,249 chunks
// on each channel) recorded through the real recorder, chunk writer, sealing and SQLite, on the
// fake audio backend fed as fast as the recording takes it. Side by side in the same run:
// - the cost of a chunk (CPU of the whole process and of the chunk writer, wall time) and the
//   process's resident memory over the first simulated hour against the last;
// - the calls the interface makes while it records, at chunk 100 against chunk 2,200;
// - the database's size after one hour and at the end;
// - after the stop: every chunk on disk and in the database, and the start-up calls with the
//   session waiting to be recovered, as a quit during the recording would have left it.
// MERVALO_BENCH_RECORDED_SECONDS shortens the recording (the hours then shrink with it);
// MERVALO_BENCH_SPEED is how much audio the feeder plays per 20 ms while the writer keeps up, in
// times real time (default 100);
// MERVALO_BENCH_EARLIER_RECORDINGS puts that many earlier five-hour recordings, uploaded and
// finished, in the database first, as a user's history.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "chunker/chunk_files.h"
#include "chunker/chunk_writer.h"
#include "db/database.h"
#include "db/sessions.h"
#include "proc_cpu.h"
#include "recorder/active_recording.h"
#include "recorder/recorder.h"
#include "support/app_harness.h"
#include "support/audio_feeder.h"

namespace {

using namespace mervalo;
using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

constexpr auto kDurationCap = std::chrono::seconds(17'990);
constexpr auto kChunkDuration = std::chrono::seconds(8);
// How far the tone may run ahead of what the chunk writer has written: enough to keep both
// stages busy, little enough that the audio queue stays small.
constexpr auto kLeadAllowed = std::chrono::seconds(3);
constexpr auto kInterfacePoll = Milliseconds(500);
constexpr int kTimedCalls = 25;

std::uint64_t environment_number(char const* name, std::uint64_t fallback)
{
    char const* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

double process_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double resident_megabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1.0;
}

double file_megabytes(std::filesystem::path const& path)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

// The database file and its write-ahead log, which a checkpoint empties but does not shrink.
struct DatabaseSize {
    double file_mb { 0 };
    double log_mb { 0 };

    static DatabaseSize of(std::filesystem::path const& data_dir)
    {
        auto const database = data_dir / db::kDatabaseFileName;
        return { file_megabytes(database), file_megabytes(database.string() + "-wal") };
    }
};

double thread_cpu_microseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The median CPU time of a call, in microseconds, over repeated calls; -1 when the call fails.
// The calls measured are synchronous commands, which run on the calling thread; CPU time leaves
// out the waits for a core of a loaded machine, which are not the call's cost.
double median_call_microseconds(test::AppHarness& app, std::string_view name, nlohmann::json const& args, int times = kTimedCalls)
{
    std::vector<double> spent;
    for (int i = 0; i < times; ++i) {
        auto const started = thread_cpu_microseconds();
        auto const answer = app.call(name, args);
        spent.push_back(thread_cpu_microseconds() - started);
        if (answer["ok"] != true)
            return -1.0;
    }
    std::ranges::sort(spent);
    return spent[spent.size() / 2];
}

// What the process has spent up to a moment.
struct Mark {
    double wall { 0 };
    double process_cpu { 0 };
    std::uint64_t writer_ticks { 0 };

    static Mark now() { return { wall_seconds(), process_cpu_seconds(), bench::ticks_between({}, bench::thread_ticks(), "mervalo-chunk-w") }; }
};

// What a simulated hour cost per chunk of each channel, in milliseconds, and the most memory the
// process held during it.
struct HourFigures {
    double cpu_ms { 0 };
    double writer_cpu_ms { 0 };
    double wall_ms { 0 };
    double max_resident_mb { 0 };
    // Memory the allocator has handed out, which tells growth from memory freed but kept, and
    // the part of it that SQLite holds (its page caches grow up to their limit).
    double max_heap_mb { 0 };
    double max_sqlite_mb { 0 };

    void add_cost(Mark const& from, Mark const& to, std::uint64_t chunks)
    {
        auto const per_chunk = [&](double seconds) { return chunks == 0 ? -1.0 : 1000.0 * seconds / static_cast<double>(chunks); };
        auto const writer_seconds = static_cast<double>(to.writer_ticks - from.writer_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        cpu_ms = per_chunk(to.process_cpu - from.process_cpu);
        writer_cpu_ms = per_chunk(writer_seconds);
        wall_ms = per_chunk(to.wall - from.wall);
    }

    void sample_memory()
    {
        max_resident_mb = std::max(max_resident_mb, resident_megabytes());
        max_heap_mb = std::max(max_heap_mb, static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0));
        max_sqlite_mb = std::max(max_sqlite_mb, static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0));
    }
};

constexpr std::pair<std::string_view, double HourFigures::*> kHourFigures[] = {
    { "cpu_ms_per_chunk", &HourFigures::cpu_ms },
    { "writer_cpu_ms_per_chunk", &HourFigures::writer_cpu_ms },
    { "wall_ms_per_chunk", &HourFigures::wall_ms },
    { "max_rss_mb", &HourFigures::max_resident_mb },
    { "max_heap_mb", &HourFigures::max_heap_mb },
    { "max_sqlite_mb", &HourFigures::max_sqlite_mb },
};

// The median time of each call the interface makes while a recording runs, in microseconds.
struct RecordingCalls {
    double recording_snapshot_us { 0 };
    double upload_queue_snapshot_us { 0 };
    double pending_uploads_us { 0 };
    double unsent_recordings_us { 0 };

    static RecordingCalls measure(test::AppHarness& app, std::string const& session_id)
    {
        return {
            median_call_microseconds(app, "recording_snapshot", nlohmann::json::object()),
            median_call_microseconds(app, "upload_queue_snapshot", { { "sessionId", session_id } }),
            median_call_microseconds(app, "pending_uploads", { { "limit", 6 } }),
            median_call_microseconds(app, "unsent_recordings", nlohmann::json::object()),
        };
    }
};

constexpr std::pair<std::string_view, double RecordingCalls::*> kRecordingCalls[] = {
    { "recording_snapshot_us", &RecordingCalls::recording_snapshot_us },
    { "upload_queue_snapshot_us", &RecordingCalls::upload_queue_snapshot_us },
    { "pending_uploads_us", &RecordingCalls::pending_uploads_us },
    { "unsent_recordings_us", &RecordingCalls::unsent_recordings_us },
};

// Puts each figure of an early and a late moment side by side, as "<moment>_<figure>", with the
// late one's ratio to the early one as "x_<figure>": flat is 1.
template <typename Figures, std::size_t Count>
void side_by_side(benchmark::State& state, std::pair<std::string_view, double Figures::*> const (&fields)[Count],
    std::string_view early_name, Figures const& early, std::string_view late_name, Figures const& late)
{
    for (auto const& [figure, field] : fields) {
        state.counters[fmt::format("{}_{}", early_name, figure)] = early.*field;
        state.counters[fmt::format("{}_{}", late_name, figure)] = late.*field;
        state.counters[fmt::format("x_{}", figure)] = late.*field / early.*field;
    }
}

// Chunks on disk and in the database, and those of either without the other.
struct StoredChunks {
    std::uint64_t files { 0 };
    std::uint64_t rows { 0 };
    std::uint64_t upload_jobs { 0 };
    std::uint64_t missing { 0 };
};

StoredChunks check_stored_chunks(test::AppHarness& app, Uuid session_id)
{
    StoredChunks stored;
    std::vector<std::filesystem::path> files;
    for (auto channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System }) {
        auto const listed = chunker::list_chunk_files(app.state.data_dir, session_id, channel);
        for (std::size_t index = 0; index < listed.size(); ++index) {
            // Sequences run without a gap from 0.
            if (listed[index].sequence != index)
                ++stored.missing;
            files.push_back(listed[index].path);
        }
    }
    stored.files = files.size();
    auto const rows = db::load_session_chunks(*app.state.db, session_id);
    if (!rows)
        return stored;
    stored.rows = rows->size();
    std::ranges::sort(files);
    std::vector<std::filesystem::path> registered;
    for (auto const& row : *rows)
        registered.emplace_back(row.path);
    std::ranges::sort(registered);
    std::vector<std::filesystem::path> unmatched;
    std::ranges::set_symmetric_difference(files, registered, std::back_inserter(unmatched));
    stored.missing += unmatched.size();
    auto const jobs = app.state.db->with([&](db::Connection& connection) -> Result<std::uint64_t> {
        auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM upload_queue WHERE session_id = ?", { session_id.to_string() }));
        TRY(statement.step());
        return static_cast<std::uint64_t>(TRY(statement.int64(0)));
    });
    stored.upload_jobs = jobs.value_or(0);
    return stored;
}

// The session as a quit during the recording leaves it: still "recording", without an end.
bool leave_as_interrupted(test::AppHarness& app, Uuid session_id)
{
    auto const done = app.state.db->with([&](db::Connection& connection) {
        return connection.run("UPDATE local_recording_sessions SET state = 'recording', ended_wall_time = NULL WHERE id = ?",
            { session_id.to_string() });
    });
    return done.has_value();
}

double call_milliseconds(test::AppHarness& app, std::string_view name, nlohmann::json const& args = nlohmann::json::object())
{
    return median_call_microseconds(app, name, args, 1) / 1000.0;
}

// The calls of the next start-up with the long session waiting to be recovered, once each (the
// recovery's own calls change what they find); false when the session cannot be set up for it.
bool measure_start_up(benchmark::State& state, test::AppHarness& app, Uuid session_id)
{
    if (!leave_as_interrupted(app, session_id)) {
        state.SkipWithError("the session cannot be set back to recording");
        return false;
    }
    auto const open_started = std::chrono::steady_clock::now();
    auto reopened = db::open_database(app.state.data_dir / db::kDatabaseFileName);
    state.counters["startup_open_database_ms"]
        = reopened ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - open_started).count() : -1.0;
    reopened = {};
    auto const session = session_id.to_string();
    state.counters["startup_find_recoverable_sessions_ms"] = call_milliseconds(app, "find_recoverable_sessions");
    state.counters["startup_unsent_recordings_ms"] = call_milliseconds(app, "unsent_recordings");
    state.counters["startup_pending_uploads_ms"] = call_milliseconds(app, "pending_uploads", { { "limit", 6 } });
    state.counters["startup_pending_finalizations_ms"] = call_milliseconds(app, "pending_finalizations", { { "limit", 10 } });
    state.counters["startup_pending_registrations_ms"] = call_milliseconds(app, "pending_meeting_registrations", { { "limit", 10 } });
    state.counters["startup_local_storage_usage_ms"] = call_milliseconds(app, "local_storage_usage");
    state.counters["startup_recover_session_ms"] = call_milliseconds(app, "recover_session", { { "sessionId", session } });
    return true;
}

// Earlier recordings as the database keeps them once uploaded: the session finished, and
// 2,249 chunk rows per channel with their verified upload jobs (their files play no part here).
bool add_earlier_recordings(test::AppHarness& app, std::uint64_t count)
{
    auto const added = app.state.db->with([&](db::Connection& connection) {
        return connection.write_transaction([&]() -> Result<void> {
            for (std::uint64_t recording = 0; recording < count; ++recording) {
                auto const session = Uuid::random().to_string();
                TRY(connection.run(
                    "INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, "
                    "started_wall_time, ended_wall_time) VALUES (?, ?, 'finalized', 'manual', 0, '2026-01-01T08:00:00Z', "
                    "'2026-01-01T13:00:00Z')",
                    { session, Uuid::random().to_string() }));
                TRY(connection.run(R"sql(
                    WITH RECURSIVE chunk(number) AS (SELECT 0 UNION ALL SELECT number + 1 FROM chunk WHERE number < 4497)
                    INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, sample_count,
                        duration_ms, sha256, size_bytes)
                    SELECT lower(hex(randomblob(16))), ?1, CASE number % 2 WHEN 0 THEN 'microphone' ELSE 'system' END,
                        number / 2, '/earlier/' || number, (number / 2) * 8000000000, 128000, 8000, hex(randomblob(32)), 40000
                    FROM chunk)sql",
                    { session }));
                TRY(connection.run("INSERT INTO upload_queue (id, session_id, chunk_id, status) "
                                   "SELECT lower(hex(randomblob(16))), session_id, id, 'verified' FROM local_audio_chunks WHERE session_id = ?",
                    { session }));
            }
            return {};
        });
    });
    return added.has_value();
}

void BM_LongRecording(benchmark::State& state)
{
    auto const recorded = Milliseconds(environment_number("MERVALO_BENCH_RECORDED_SECONDS", kDurationCap.count()) * 1000);
    auto const speed = static_cast<unsigned>(environment_number("MERVALO_BENCH_SPEED", 100));
    auto const total_chunks = static_cast<std::uint64_t>((recorded + kChunkDuration - 1ms) / kChunkDuration);
    // An hour, or a fifth of a shortened recording.
    auto const hour_chunks = std::min<std::uint64_t>(std::chrono::hours(1) / kChunkDuration, total_chunks / 5);
    auto const early_calls_at = std::min<std::uint64_t>(100, total_chunks / 4);
    auto const late_calls_at = total_chunks - std::min<std::uint64_t>(49, total_chunks / 4);

    platform::SystemClock const clock;
    test::AppHarness app(clock, platform::system_file_system());
    if (!add_earlier_recordings(app, environment_number("MERVALO_BENCH_EARLIER_RECORDINGS", 0))) {
        state.SkipWithError("the earlier recordings cannot be added");
        return;
    }

    // Both channels' written samples, read by the feeder while the recording runs.
    std::atomic<chunker::WriterProgress const*> progress { nullptr };
    auto const written = [&]() -> Milliseconds {
        auto const* writer = progress.load();
        if (writer == nullptr)
            return 0ms;
        auto const samples = std::min(writer->samples_written[0].load(), writer->samples_written[1].load());
        return Milliseconds(samples / 16);
    };
    test::AudioFeeder const feeder(*app.audio, speed,
        [&](Milliseconds delivered) { return delivered < recorded && delivered - written() < kLeadAllowed; });

    for (auto _ : state) {
        auto const started = app.call("start_recording", { { "request", { { "source", "manual" } } } });
        if (started["ok"] != true) {
            state.SkipWithError(("the recording does not start: " + started.dump()).c_str());
            break;
        }
        auto const session_text = started["value"].get<std::string>();
        auto const session_id = *Uuid::parse(session_text);
        (void)app.call("attach_meeting", { { "request", { { "sessionId", session_text }, { "meetingId", Uuid::random().to_string() } } } });
        auto const writer_progress = app.state.recorder->with_active([](std::unique_ptr<recorder::ActiveRecording> const& active) {
            return active ? active->progress : nullptr;
        });
        progress = writer_progress.get();

        auto const chunks_written = [&] { return static_cast<std::uint64_t>(written() / kChunkDuration); };
        std::vector<std::pair<std::uint64_t, Mark>> marks;
        HourFigures first_hour;
        HourFigures last_hour;
        DatabaseSize first_hour_database;
        RecordingCalls early_calls;
        RecordingCalls late_calls;
        auto next_poll = std::chrono::steady_clock::now();
        marks.emplace_back(0, Mark::now());
        for (std::uint64_t chunks = 0; written() < recorded; chunks = chunks_written()) {
            if (!progress.load()->writer_alive) {
                state.SkipWithError("the chunk writer ended during the recording");
                break;
            }
            if (std::chrono::steady_clock::now() >= next_poll) {
                // The interface polls the snapshot; the memory is read as often.
                (void)app.call("recording_snapshot");
                if (chunks < hour_chunks)
                    first_hour.sample_memory();
                if (chunks >= total_chunks - hour_chunks)
                    last_hour.sample_memory();
                next_poll += kInterfacePoll;
            }
            if (marks.size() == 1 && chunks >= hour_chunks) {
                marks.emplace_back(chunks, Mark::now());
                first_hour_database = DatabaseSize::of(app.state.data_dir);
            }
            if (marks.size() == 2 && chunks >= total_chunks - hour_chunks)
                marks.emplace_back(chunks, Mark::now());
            if (early_calls.recording_snapshot_us == 0 && chunks >= early_calls_at)
                early_calls = RecordingCalls::measure(app, session_text);
            if (late_calls.recording_snapshot_us == 0 && chunks >= late_calls_at)
                late_calls = RecordingCalls::measure(app, session_text);
            std::this_thread::sleep_for(2ms);
        }
        marks.emplace_back(chunks_written(), Mark::now());
        if (marks.size() != 4) {
            state.SkipWithError("the recording ended before its last hour");
            break;
        }
        first_hour.add_cost(marks[0].second, marks[1].second, marks[1].first - marks[0].first);
        last_hour.add_cost(marks[2].second, marks[3].second, marks[3].first - marks[2].first);

        auto const stop_started = std::chrono::steady_clock::now();
        auto const stopped = app.call("stop_recording");
        auto const stop_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_started).count();
        progress = nullptr;
        auto const stored = check_stored_chunks(app, session_id);

        state.counters["chunks_per_channel"] = static_cast<double>(total_chunks);
        side_by_side(state, kHourFigures, "h1", first_hour, "h5", last_hour);
        side_by_side(state, kRecordingCalls, fmt::format("c{}", early_calls_at), early_calls, fmt::format("c{}", late_calls_at), late_calls);
        auto const end_database = DatabaseSize::of(app.state.data_dir);
        state.counters["h1_db_mb"] = first_hour_database.file_mb;
        state.counters["h1_db_wal_mb"] = first_hour_database.log_mb;
        state.counters["end_db_mb"] = end_database.file_mb;
        state.counters["end_db_wal_mb"] = end_database.log_mb;
        state.counters["stop_s"] = stopped["ok"] == true ? stop_seconds : -1.0;
        state.counters["stop_chunk_count"] = stopped["ok"] == true ? stopped["value"]["chunk_count"].get<double>() : -1.0;
        state.counters["files_on_disk"] = static_cast<double>(stored.files);
        state.counters["rows_in_db"] = static_cast<double>(stored.rows);
        state.counters["upload_jobs"] = static_cast<double>(stored.upload_jobs);
        state.counters["chunks_unmatched"] = static_cast<double>(stored.missing);

        if (!measure_start_up(state, app, session_id))
            break;
        state.SetIterationTime(marks.back().second.wall - marks.front().second.wall);
    }
}

BENCHMARK(BM_LongRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}
