/*
 * Builds the application state over a data folder and gives callers a blocking way to run commands
 * on it. Opening first prepares the folder, the key and the database, then creates the session and
 * wires audio, state and dispatcher in that order, since each needs the one before. A call goes
 * through the dispatcher, whose callback hands the reply back to the waiting caller.
 */
#include "mervalo-cli/core_session.h"

#include <future>

#include <fmt/format.h>

#include "commands/upload_buffers.h"
#include "crypto/audio_key.h"
#include "crypto/random.h"
#include "db/database.h"
#include "recorder/recorder.h"
#include "mervalo-cli/console_shell.h"
#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/secret_service_key_store.h"
#include "platform/linux/x11_window_list.h"
#include "state/app_assembly.h"
#include "state/app_state.h"
#include "support/audio_feeder.h"

namespace mervalo::cli {
namespace {

Result<crypto::AudioKey> audio_key(std::filesystem::path const& data_dir, KeySource source)
{
    // This key is random on each call and is not stored here; the key store is only created on the
    // other path.
    if (source == KeySource::Ephemeral) {
        crypto::AudioKey key;
        crypto::fill_random(key.bytes);
        return key;
    }
    platform::SecretServiceKeyStore key_store;
    return crypto::load_or_create_audio_key(data_dir, key_store);
}

}

CoreSession::CoreSession(ConsoleShell& shell)
    : m_shell(shell)
{
}

Result<std::unique_ptr<CoreSession>> CoreSession::open(std::filesystem::path const& data_dir, CoreOptions const& options, ConsoleShell& shell)
{
    // Each TRY returns its error at once, and all of them run before a session exists, so a failed
    // open has no recording to flush.
    TRY(state::create_data_folders(data_dir));
    commands::clear_stale_upload_buffers(data_dir);
    auto const key = TRY(audio_key(data_dir, options.key));
    auto database = TRY(db::open_database(data_dir / db::kDatabaseFileName));

    std::unique_ptr<CoreSession> session(new CoreSession(shell));
    audio::CaptureServices capture;
    if (options.audio == AudioSource::FakeTone) {
        session->m_fake_audio = std::make_shared<test::FakeAudioBackend>();
        session->m_tone = std::make_unique<test::AudioFeeder>(*session->m_fake_audio);
        capture.backend = session->m_fake_audio;
    } else {
        capture.backend = std::make_shared<platform::PulseAudioBackend>();
    }
    session->m_state = state::build_app_state(data_dir, std::move(database), key, session->m_clock, std::move(capture), shell);
    // The context dereferences m_state, so the state must be built first. Members are destroyed in
    // reverse order of declaration: the dispatcher goes first, then the pool, then this session's
    // hold on the state.
    session->m_dispatcher = std::make_unique<commands::Dispatcher>(
        commands::CommandContext { *session->m_state, shell, session->m_blocking_pool, platform::open_x11_window_list }, commands::build_command_table());
    return session;
}

CoreSession::~CoreSession()
{
    // The session is created before its state, so the state is still null if building it throws.
    if (m_state)
        flush_recording();
}

void CoreSession::flush_recording()
{
    state::flush_recording_for_exit(*m_state);
    // A stop or discard that had taken the recording out finishes before the process may end.
    std::lock_guard settled(m_state->recorder->control_mutex());
}

nlohmann::ordered_json CoreSession::invoke(std::string_view name, std::string_view args_json)
{
    // The callback holds a reference to this local promise, so an accepted call must wait for its
    // reply before returning. The reply has to come exactly once: get() blocks until it does, and
    // a second set_value would throw.
    std::promise<nlohmann::ordered_json> answer;
    auto future = answer.get_future();
    if (!m_dispatcher->dispatch_invoke_text(name, args_json, [&answer](nlohmann::ordered_json reply) { answer.set_value(std::move(reply)); }))
        return commands::refusal_reply(fmt::format("Command {} not found", name));
    return future.get();
}

void print_answer(ConsoleShell& shell, nlohmann::ordered_json const& answer)
{
    shell.print_line(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}
