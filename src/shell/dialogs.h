#pragma once

// Internal to the shell: message dialogs, all run on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/shell.h"

namespace mervalo::shell {

inline constexpr std::string_view kStartupDialogTitle = "מרוולו לא הצליחה להיפתח";
inline constexpr std::string_view kRetryLabel = "ניסיון חוזר";
inline constexpr std::string_view kCloseLabel = "סגירה";

// Blocks in a nested loop until answered: the start-up failure has no window to return to.
[[nodiscard]] platform::StartupDialogAnswer run_startup_dialog(std::string_view message);
// Answers every dialog that blocks in a nested loop as if it were dismissed (the start-up dialog
// with Close, a save dialog with cancel), for a process that is asked to end meanwhile: the
// event loop cannot end while one of them runs.
void close_blocking_dialogs();

// Blocks in a nested loop; none when cancelled.
[[nodiscard]] std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, platform::SaveDialogRequest const&);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class FileChoice { OpenFile, OpenFiles, OpenFolder, Save };

struct FileChoiceRequest {
    FileChoice choice;
    std::string title;
    // For Save, the proposed file (a bare name, or a path whose folder is opened); for the
    // others, the folder to start in. Empty: the chooser's own default.
    std::string default_path;
    std::vector<FileFilter> filters;
};

// Shows a file chooser over the window and calls back once with the absolute paths chosen:
// none when it was cancelled, one unless several files were asked for.
void choose_files(GtkWindow* parent, FileChoiceRequest const&, std::function<void(std::vector<std::filesystem::path>)> chosen);

enum class MessageKind { Info, Warning, Error };

// Shows a message over the window and calls back once it is dismissed.
void show_message_dialog(GtkWindow* parent, std::string const& title, std::string const& message, MessageKind,
    std::function<void()> dismissed);

}
