/*
 * Turns calls on the shell into records that tests read back, and answers its questions from
 * queues the test filled beforehand. Window calls all end in `record`, which keeps them only for
 * windows that still exist. Each method takes the one mutex for itself and observations return
 * copies, so calls may come from several threads.
 */
#include "fakes/fake_shell.h"

#include <fmt/format.h>

namespace mervalo::test {

// All three windows exist from the start; they can be removed later but not added back.
FakeShell::FakeShell()
    : m_windows { std::string(platform::kMainWindow), std::string(platform::kWidgetWindow), std::string(platform::kDetectionWindow) }
{
}

void FakeShell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    std::lock_guard lock(m_mutex);
    // Kept whatever windows exist, unlike window operations.
    m_emitted.push_back({ std::string(event), payload });
}

// Takes the mutex itself, so callers must not hold it. An operation on an unknown or removed
// window is dropped silently.
void FakeShell::record(std::string_view operation, std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(label))
        m_operations.push_back(fmt::format("{} {}", operation, label));
}

void FakeShell::set_window_title(std::string_view label, std::string_view title)
{
    // The title becomes part of the operation: title "Notes" on window "main" is recorded as
    // "title=Notes main".
    record(fmt::format("title={}", title), label);
}

void FakeShell::set_window_theme(std::string_view label, platform::TitleBarTheme theme)
{
    record(theme == platform::TitleBarTheme::Dark ? "theme=dark" : "theme=light", label);
}

std::optional<platform::WindowState> FakeShell::window_state(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (!m_windows.contains(label))
        return std::nullopt;
    auto const state = m_window_states.find(label);
    // An existing window with no state set reports a default one, so none always means that the
    // window is gone.
    return state == m_window_states.end() ? platform::WindowState {} : state->second;
}

void FakeShell::set_tray_look(platform::TrayLook const& look)
{
    std::lock_guard lock(m_mutex);
    m_tray_looks.push_back(look);
}

std::optional<std::filesystem::path> FakeShell::ask_save_path(platform::SaveDialogRequest const& request)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the answer is picked, so requests that find no answer are seen too.
    m_save_requests.push_back(request);
    // With nothing queued the result is none, the same as a queued none.
    if (m_save_answers.empty())
        return std::nullopt;
    auto answer = m_save_answers.front();
    m_save_answers.pop_front();
    return answer;
}

platform::StartupDialogAnswer FakeShell::ask_startup_retry(std::string_view message)
{
    std::lock_guard lock(m_mutex);
    m_startup_messages.emplace_back(message);
    // Close is the fallback, so a caller that retries in a loop ends once the scripted answers run
    // out.
    if (m_startup_answers.empty())
        return platform::StartupDialogAnswer::Close;
    auto const answer = m_startup_answers.front();
    m_startup_answers.pop_front();
    return answer;
}

// Only notes the code and returns, so the caller carries on running; a later call overwrites the
// code.
void FakeShell::exit(int code)
{
    std::lock_guard lock(m_mutex);
    m_exit_code = code;
}

void FakeShell::remove_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    // Removing an unknown window does nothing. A state set for the window stays in
    // `m_window_states`, but `window_state` no longer shows it.
    if (auto const window = m_windows.find(label); window != m_windows.end())
        m_windows.erase(window);
}

void FakeShell::set_window_state(std::string_view label, platform::WindowState state)
{
    std::lock_guard lock(m_mutex);
    m_window_states.insert_or_assign(std::string(label), state);
}

void FakeShell::answer_save_dialog(std::optional<std::filesystem::path> answer)
{
    std::lock_guard lock(m_mutex);
    // Answers are used up in the order they were queued, one for each request.
    m_save_answers.push_back(std::move(answer));
}

void FakeShell::answer_startup_dialog(platform::StartupDialogAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_startup_answers.push_back(answer);
}

std::vector<FakeShell::Emitted> FakeShell::emitted() const
{
    std::lock_guard lock(m_mutex);
    return m_emitted;
}

std::vector<std::string> FakeShell::emitted_names() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (auto const& event : m_emitted)
        names.push_back(event.event);
    return names;
}

std::vector<std::string> FakeShell::window_operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

std::vector<platform::TrayLook> FakeShell::tray_looks() const
{
    std::lock_guard lock(m_mutex);
    return m_tray_looks;
}

std::vector<platform::SaveDialogRequest> FakeShell::save_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_save_requests;
}

std::vector<std::string> FakeShell::startup_messages() const
{
    std::lock_guard lock(m_mutex);
    return m_startup_messages;
}

std::optional<int> FakeShell::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

// Forgets what was recorded but keeps the setup: removed windows stay removed, and window states
// and queued answers remain.
void FakeShell::clear()
{
    std::lock_guard lock(m_mutex);
    m_emitted.clear();
    m_operations.clear();
    m_tray_looks.clear();
    m_save_requests.clear();
    m_startup_messages.clear();
    m_exit_code.reset();
}

}
