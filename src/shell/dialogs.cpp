/*
 * Builds and runs the GTK dialogs in two manners. The start-up and save dialogs block in a nested
 * loop through run_blocking, which records each with its dismissing answer so that
 * close_blocking_dialogs can end it from outside. The choosers and messages shown for pages return
 * at once and answer from their "response" signal, whose closure owns the callback. Both kinds of
 * file dialog share new_file_chooser and chosen_paths, and keep a LookOfParent alive while they
 * are shown.
 */
#include "shell/dialogs.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "shell/window_plugin.h"

namespace mervalo::shell {
namespace {

// Positive, because GTK's predefined responses are negative and the two must not collide.
enum Response { kRetryResponse = 1, kCloseResponse = 2 };

// The dialogs running in nested loops, innermost last, each with the answer that dismisses
// it; main thread only.
std::vector<std::pair<GtkDialog*, int>> g_blocking_dialogs;

int run_blocking(GtkDialog* dialog, int dismissal)
{
    g_blocking_dialogs.emplace_back(dialog, dismissal);
    // gtk_dialog_run leaves the dialog alive, so the caller can still read its choice and must
    // destroy it.
    auto const response = gtk_dialog_run(dialog);
    std::erase(g_blocking_dialogs, std::pair(dialog, dismissal));
    return response;
}

// Where a chooser opens when the page names no folder: the user's downloads, else documents,
// else home; never the process's working folder, which is nothing of the user's.
std::filesystem::path start_folder()
{
    for (auto const folder : { G_USER_DIRECTORY_DOWNLOAD, G_USER_DIRECTORY_DOCUMENTS }) {
        // Null when the user has no such folder configured; a configured one may have been
        // deleted, hence the check below, whose error_code form does not throw.
        char const* path = g_get_user_special_dir(folder);
        std::error_code error;
        if (path && std::filesystem::is_directory(path, error))
            return path;
    }
    return g_get_home_dir();
}

// GTK 3 draws every dialog in one look for the whole process: while a dialog over a dark window
// is shown, that look is the dark one, and the earlier choice comes back when it goes.
class LookOfParent {
public:
    explicit LookOfParent(GtkWindow* parent)
    {
        // m_settings stays null on this path, which tells the destructor that there is nothing to
        // restore.
        if (!parent || applied_window_theme(parent) != platform::TitleBarTheme::Dark)
            return;
        m_settings = gtk_settings_get_default();
        // Read before the overwrite below, or the earlier choice would be lost.
        g_object_get(m_settings, "gtk-application-prefer-dark-theme", &m_earlier, nullptr);
        g_object_set(m_settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    // A copy would restore the setting a second time, possibly while the dialog is still shown.
    LookOfParent(LookOfParent const&) = delete;
    LookOfParent& operator=(LookOfParent const&) = delete;
    ~LookOfParent()
    {
        if (m_settings)
            g_object_set(m_settings, "gtk-application-prefer-dark-theme", m_earlier, nullptr);
    }

private:
    GtkSettings* m_settings { nullptr };
    gboolean m_earlier { FALSE };
};

GtkWidget* new_file_chooser(GtkWindow* parent, FileChoiceRequest const& request)
{
    auto const action = request.choice == FileChoice::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : request.choice == FileChoice::OpenFolder           ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The underscore marks the letter that acts as the button's keyboard mnemonic.
    auto const* accept = request.choice == FileChoice::Save ? "_שמירה" : "_פתיחה";
    // The label and response pairs end with a null pointer. A null title stands for an empty one.
    auto* dialog = gtk_file_chooser_dialog_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action,
        "_ביטול", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.choice == FileChoice::OpenFiles);
    if (request.choice == FileChoice::Save) {
        // The chooser itself asks before it accepts the name of an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        std::filesystem::path const proposed(request.default_path);
        // "/music/book.mp3" opens /music and proposes "book.mp3". A bare "book.mp3", or a relative
        // "a/book.mp3", opens the start folder and proposes just the file name.
        auto const folder = proposed.has_parent_path() && proposed.is_absolute() ? proposed.parent_path() : start_folder();
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        if (proposed.has_filename())
            gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());
    } else {
        // Here the whole default path is the folder; an empty or relative one gives the start
        // folder.
        auto const folder = std::filesystem::path(request.default_path).is_absolute() ? std::filesystem::path(request.default_path) : start_folder();
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    for (auto const& wanted : request.filters) {
        auto* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        // Extensions come without their dot: "mp3" becomes "*.mp3".
        for (auto const& extension : wanted.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    return dialog;
}

// The chosen files as absolute paths; a chooser that is local-only answers nothing else.
std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser)
{
    std::vector<std::filesystem::path> paths;
    // The list and each name in it belong to the caller and are freed separately. With nothing
    // chosen the list is null and the result empty.
    auto* names = gtk_file_chooser_get_filenames(chooser);
    for (auto* item = names; item; item = item->next) {
        paths.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(names);
    return paths;
}

}

// Reaches only dialogs inside run_blocking; those of choose_files and show_message_dialog are not
// in the list and stay open.
void close_blocking_dialogs()
{
    // Each answer only asks its loop to end; the list changes as the loops return.
    for (auto const& [dialog, dismissal] : std::vector(g_blocking_dialogs))
        gtk_dialog_response(dialog, dismissal);
}

platform::StartupDialogAnswer run_startup_dialog(std::string_view message)
{
    // GTK needs NUL-terminated text, which a string_view does not promise, so both are copied.
    std::string const title(kStartupDialogTitle);
    std::string const text(message);
    auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", title.c_str());
    // Passed through "%s" so that a percent sign in the message is not read as a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_widget_set_direction(dialog, GTK_TEXT_DIR_RTL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kRetryLabel).c_str(), kRetryResponse);
    gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kCloseLabel).c_str(), kCloseResponse);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kRetryResponse);
    auto const response = run_blocking(GTK_DIALOG(dialog), kCloseResponse);
    gtk_widget_destroy(dialog);
    // Only the first button (or an affirmative answer) retries; closing the dialog in any other
    // way closes the application.
    return response == kRetryResponse || response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES
        ? platform::StartupDialogAnswer::Retry
        : platform::StartupDialogAnswer::Close;
}

std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, platform::SaveDialogRequest const& request)
{
    std::vector<FileFilter> filters;
    // Without extensions no filter is added and the chooser shows every file.
    if (!request.filter_extensions.empty())
        filters.push_back({ request.filter_label, request.filter_extensions });
    // Set before the chooser is built and, being a local, restored only after the dialog is
    // destroyed below.
    LookOfParent const look(parent);
    auto* dialog = new_file_chooser(parent, { FileChoice::Save, {}, request.proposed_name, std::move(filters) });
    std::optional<std::filesystem::path> chosen;
    if (run_blocking(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) == GTK_RESPONSE_ACCEPT) {
        // The paths must be read while the dialog still exists.
        if (auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog)); !paths.empty())
            chosen = std::move(paths.front());
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

void choose_files(GtkWindow* parent, FileChoiceRequest const& request, std::function<void(std::vector<std::filesystem::path>)> chosen)
{
    // Shared because LookOfParent cannot be copied, while the std::function that will hold it
    // needs a copyable target.
    auto look = std::make_shared<LookOfParent>(parent);
    auto* dialog = new_file_chooser(parent, request);
    using Callback = std::function<void(std::vector<std::filesystem::path>)>;
    // The look lasts as long as the dialog, whose callback holds it.
    auto answer = [chosen = std::move(chosen), look](std::vector<std::filesystem::path> paths) { chosen(std::move(paths)); };
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
        // Every response other than accept yields an empty list, which is how the caller learns of
        // a cancel.
        auto paths = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(shown)) : std::vector<std::filesystem::path> {};
        // The paths are already read, and the chooser is gone before the caller is answered.
        // Destroying it disconnects this handler, but GLib keeps a closure referenced while it
        // runs, so the callback behind data is still valid on the next line.
        gtk_widget_destroy(GTK_WIDGET(shown));
        (*static_cast<Callback*>(data))(std::move(paths));
    }), new Callback(std::move(answer)), [](gpointer data, GClosure*) { delete static_cast<Callback*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

void show_message_dialog(GtkWindow* parent, std::string const& title, std::string const& message, MessageKind kind,
    std::function<void()> dismissed)
{
    auto const type = kind == MessageKind::Error ? GTK_MESSAGE_ERROR
        : kind == MessageKind::Warning           ? GTK_MESSAGE_WARNING
                                                 : GTK_MESSAGE_INFO;
    // The message goes through "%s" because it is text from the caller, not a format.
    auto* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s", message.c_str());
    if (!title.empty())
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* callback = new std::function<void()>(std::move(dismissed));
    // The response value is ignored: the OK button and closing the window both count as dismissal.
    // The callback runs before the dialog is destroyed, and the closure deletes it when the signal
    // goes.
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(shown));
    }), callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

}
