/*
 * Declares a shell that shows nothing on screen and keeps its whole state in memory behind one
 * mutex. Tests first script windows, states and dialog answers, then run the code under test
 * against the interface, and finally read the records back. Simple window calls are written inline
 * as a fixed word handed to `record`.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/shell.h"

namespace mervalo::test {

// Records what the core asks of the shell; tests script the answers.
class FakeShell final : public platform::Shell {
public:
    // One event as it was sent, with its own copy of the payload, so later changes by the sender
    // do not alter the record.
    struct Emitted {
        std::string event;
        // The ordered type keeps keys in insertion order, so a test can also compare the
        // serialized text.
        nlohmann::ordered_json payload;
    };

    FakeShell();

    void emit(std::string_view event, nlohmann::ordered_json const& payload) override;
    void show_window(std::string_view label) override { record("show", label); }
    void hide_window(std::string_view label) override { record("hide", label); }
    void minimize_window(std::string_view label) override { record("minimize", label); }
    void unminimize_window(std::string_view label) override { record("unminimize", label); }
    void maximize_window(std::string_view label) override { record("maximize", label); }
    void focus_window(std::string_view label) override { record("focus", label); }
    // Switches are recorded as two different words, so turning one off leaves its own trace:
    // "not_resizable main" instead of "resizable main".
    void set_window_resizable(std::string_view label, bool on) override { record(on ? "resizable" : "not_resizable", label); }
    void set_window_maximizable(std::string_view label, bool on) override { record(on ? "maximizable" : "not_maximizable", label); }
    void set_window_always_on_top(std::string_view label, bool on) override { record(on ? "always_on_top" : "not_always_on_top", label); }
    void set_window_title(std::string_view label, std::string_view title) override;
    void set_window_theme(std::string_view label, platform::TitleBarTheme) override;
    // Reads the scripted state only; recorded calls such as `maximize_window` do not change it.
    std::optional<platform::WindowState> window_state(std::string_view label) override;
    void open_devtools(std::string_view label) override { record("open_devtools", label); }
    void close_devtools(std::string_view label) override { record("close_devtools", label); }
    void set_tray_look(platform::TrayLook const&) override;
    std::optional<std::filesystem::path> ask_save_path(platform::SaveDialogRequest const&) override;
    platform::StartupDialogAnswer ask_startup_retry(std::string_view message) override;
    void exit(int code) override;

    // Controls.
    void remove_window(std::string_view label);
    // May be called before or after other controls, but has no visible effect for a window that
    // does not exist.
    void set_window_state(std::string_view label, platform::WindowState);
    // Queues one answer; none stands for a dialog that gave no path.
    void answer_save_dialog(std::optional<std::filesystem::path>);
    void answer_startup_dialog(platform::StartupDialogAnswer);

    // Observations.
    std::vector<Emitted> emitted() const;
    // The event names alone, in the order sent, for tests that do not care about payloads.
    std::vector<std::string> emitted_names() const;
    // "show main", "hide widget", ... in call order, for existing windows only.
    std::vector<std::string> window_operations() const;
    std::vector<platform::TrayLook> tray_looks() const;
    std::vector<platform::SaveDialogRequest> save_requests() const;
    std::vector<std::string> startup_messages() const;
    // None until `exit` is called, and again after `clear`.
    std::optional<int> exit_code() const;
    void clear();

private:
    // Locks `m_mutex`, so it must be called without it.
    void record(std::string_view operation, std::string_view label);

    mutable std::mutex m_mutex;
    // The transparent comparator lets a `string_view` label be looked up without building a
    // string.
    std::set<std::string, std::less<>> m_windows;                             // Guarded by m_mutex.
    std::map<std::string, platform::WindowState, std::less<>> m_window_states; // Guarded by m_mutex.
    std::vector<Emitted> m_emitted;                                           // Guarded by m_mutex.
    std::vector<std::string> m_operations;                                    // Guarded by m_mutex.
    std::vector<platform::TrayLook> m_tray_looks;                             // Guarded by m_mutex.
    // The outer deque says whether an answer is scripted, the inner optional whether that answer
    // holds a path.
    std::deque<std::optional<std::filesystem::path>> m_save_answers;          // Guarded by m_mutex.
    std::vector<platform::SaveDialogRequest> m_save_requests;                 // Guarded by m_mutex.
    std::deque<platform::StartupDialogAnswer> m_startup_answers;              // Guarded by m_mutex.
    std::vector<std::string> m_startup_messages;                              // Guarded by m_mutex.
    std::optional<int> m_exit_code;                                           // Guarded by m_mutex.
};

}
