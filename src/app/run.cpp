#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/data_folder.h"
#include "app/launch_at_login.h"
#include "app/managed_commands.h"
#include "app/process_events.h"
#include "app/services.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "db/settings.h"
#include "detection/detection_thread.h"
#include "log/log.h"
#include "platform/linux/proc_process_list.h"
#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/secret_service_key_store.h"
#include "platform/linux/x11_window_list.h"
#include "runtime/task_pool.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/main_thread.h"
#include "state/app_state.h"

namespace mervalo::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr std::string_view kPageUrl = "mervalo-app://localhost/index.html";

[[noreturn]] void stop(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(101);
}

// The declared configuration is the one large piece of start-up work: it is built on a thread
// with a stack of its own, never on the main thread's.
shell::AppContext build_context_on_large_stack()
{
    struct Job {
        std::optional<Result<shell::AppContext>> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    auto const created = pthread_create(&thread, &attributes, [](void* data) -> void* {
        auto* pending = static_cast<Job*>(data);
        pending->context = shell::build_app_context(shell::configuration_files(), shell::interface_files());
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        stop(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
    pthread_join(thread, nullptr);
    if (!job.context || !*job.context)
        stop(fmt::format("the generated context failed during its creation: {}",
            job.context ? error_detail(job.context->error()) : "no context"));
    return std::move(**job.context);
}

std::filesystem::path program_path(char const* argv0)
{
    std::error_code error;
    auto const self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(argv0) : self;
}


// Everything the running application holds lives in this scope, so that it is torn down in
// order once the event loop has ended: page calls first, then long work, then the windows.
int run_application(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    auto const environment = process_environment();
    auto const context = build_context_on_large_stack();

    if (!shell::init_toolkit(argc, argv))
        stop("failed to start Mervalo: cannot open the display");

    auto const data_dir = resolve_data_dir(environment, account_home_folder());
    ManagedCommands commands;
    shell::GtkShell shell(context, commands,
        { .website_data = data_dir ? std::optional(*data_dir / "webview") : std::nullopt, .page_url = std::string(kPageUrl) });
    shell.on_close_requested([&shell](std::string_view label) { return handle_window_close(shell, label); });

    runtime::TaskPool blocking_pool("mervalo-blocking");
    platform::SystemClock const clock;
    platform::ProcProcessList processes;
    platform::X11WindowList windows;
    std::unique_ptr<detection::DetectionThread> detection_thread;
    platform::SecretServiceKeyStore key_store;
    std::shared_ptr<state::AppState> state;
    auto const program = program_path(argv[0]);

    shell::post_to_main([&] {
        SetupPorts const ports {
            .shell = shell,
            .tray = shell,
            .clock = clock,
            .capture = audio::CaptureServices { .backend = std::make_shared<platform::PulseAudioBackend>() },
            .key_store = key_store,
            .environment = environment,
            .account_home = account_home_folder(),
            .arguments = arguments,
            .support_email = MERVALO_SUPPORT_EMAIL,
            .tray_icon_png = context.tray_icon_png,
            .read_setting = db::read_setting,
            .set_launch_at_login = [&](bool enabled) { set_launch_at_login(environment, program, enabled); },
            .manage_state = [&](std::shared_ptr<state::AppState> built) {
                state = built;
                commands.manage(std::make_shared<commands::Dispatcher>(
                    commands::CommandContext { *built, shell, blocking_pool }, commands::build_command_table()));
                shell.set_asset_scope(built->data_dir / "playback");
            },
            .start_detection = [&](state::AppState& built) -> Result<void> {
                detection_thread = TRY(start_detection_thread(built, clock, shell, processes, windows));
                return {};
            },
        };
        auto const outcome = setup_app(ports);
        if (!outcome)
            stop(fmt::format("Failed to setup app: {}", to_string(outcome.error())));
    });

    auto const exit_code = shell.run_main_loop();
    handle_exit(state.get());
    detection_thread.reset();
    shell.stop_command_calls();
    return exit_code;
}

}

void run(int argc, char** argv)
{
    if (!log::install_console_logging(log::Filter::from_environment(), log::colour_from_environment()))
        stop("Unable to install global subscriber");
    std::exit(run_application(argc, argv));
}

}
