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
#include "runtime/allocator.h"
#include "runtime/task_pool.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/deep_link_plugin.h"
#include "shell/main_thread.h"
#include "shell/single_instance.h"
#include "shell/web_windows.h"
#include "state/app_state.h"
#include "state/data_folder_lock.h"

namespace mervalo::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
// How long a launch waits for an instance that is ending to let go of the data folder.
constexpr std::chrono::milliseconds kDataFolderPatience { 3000 };
// `make run` builds the application to open the local service double's pages too.
constexpr bool kDevelopmentBuild = !std::string_view(MERVALO_DEV_OPENER_ORIGIN).empty();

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


struct Ending {
    int exit_code;
    bool restart;
};

// Becomes the running instance for the data folder, or hands the arguments to the one that
// runs; otherwise answers the code this process ends with. Two processes on one database and one
// recordings folder would corrupt each other's work, so an instance that cannot be claimed (no
// private runtime folder, a running one that does not answer) is reported and this one ends:
// the lock is only taken over once its holder is gone, which the kernel tells by releasing it.
std::expected<std::unique_ptr<shell::InstanceServer>, int> claim_instance(Environment const& environment,
    Result<std::filesystem::path> const& data_dir, std::vector<std::string> const& arguments)
{
    if (!data_dir)
        return nullptr;
    auto const socket = shell::instance_socket_path(environment("XDG_RUNTIME_DIR"), *data_dir);
    auto claim = socket ? shell::claim_single_instance(*socket, arguments) : std::unexpected(socket.error());
    if (!claim) {
        log::error("mervalo_lib", "single_instance_unavailable error={}", error_detail(claim.error()));
        auto const report = fmt::format("failed to start Mervalo: the data folder {} is not free for this instance ({})",
            data_dir->string(), error_detail(claim.error()));
        std::fprintf(stderr, "%s\n", report.c_str());
        return std::unexpected(1);
    }
    if (std::holds_alternative<shell::HandedOver>(*claim))
        return std::unexpected(0);
    return std::move(std::get<std::unique_ptr<shell::InstanceServer>>(*claim));
}

// The data folder's own lock, which also meets an instance whose runtime folder is another (or
// none), where the instance socket cannot find it. A folder that cannot be told is left to set-up
// to report. Otherwise answers the code this process ends with.
std::expected<std::optional<state::DataFolderLock>, int> lock_data_folder(Result<std::filesystem::path> const& data_dir)
{
    if (!data_dir)
        return std::nullopt;
    auto lock = state::lock_data_folder(*data_dir, kDataFolderPatience);
    if (!lock) {
        log::error("mervalo_lib", "single_instance_data_folder_in_use error={}", error_detail(lock.error()));
        std::fprintf(stderr, "failed to start Mervalo: the data folder %s is in use by another Mervalo process\n", data_dir->c_str());
        return std::unexpected(1);
    }
    return std::optional(std::move(*lock));
}

// Everything the running application holds lives in this scope, so that it is torn down in
// order once the event loop has ended: page calls first, then long work, then the windows.
Ending run_application(int argc, char** argv, std::filesystem::path const& program)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    auto const environment = process_environment();
    auto context = build_context_on_large_stack();
    if (constexpr std::string_view kDevOrigin = MERVALO_DEV_OPENER_ORIGIN; kDevelopmentBuild) {
        if (auto const admitted = shell::admit_development_origin(context, kDevOrigin); !admitted)
            stop(fmt::format("failed to start Mervalo: {}", error_detail(admitted.error())));
    }
    auto const data_dir = resolve_data_dir(environment, account_home_folder());
    LoginItem const login_item { program, kDevelopmentBuild && data_dir ? std::optional(*data_dir) : std::nullopt };

    auto instance = claim_instance(environment, data_dir, arguments);
    if (!instance)
        return { .exit_code = instance.error(), .restart = false };
    auto const data_folder_lock = lock_data_folder(data_dir);
    if (!data_folder_lock)
        return { .exit_code = data_folder_lock.error(), .restart = false };

    if (!shell::init_toolkit(argc, argv))
        stop("failed to start Mervalo: cannot open the display");

    ManagedCommands commands;
    shell::GtkShell shell(context, commands,
        {
            .website_data = data_dir ? std::optional(*data_dir / "webview") : std::nullopt,
            .page_url = std::string(shell::kPageUrl),
            .plugins = {
                .launch_arguments = arguments,
                .set_launch_at_login = [&](bool enabled) { return set_launch_at_login(environment, login_item, enabled); },
                .launch_at_login_enabled = [&] { return launch_at_login_enabled(environment, login_item); },
            },
        });
    shell.on_close_requested([&shell](std::string_view label) {
        return handle_window_close(shell, label, shell.tray_host_present() ? TrayPresence::Present : TrayPresence::Absent);
    });

    // Long commands hold the state: the pool is emptied before the state goes (see the end).
    std::optional<runtime::TaskPool> blocking_pool(std::in_place, "mervalo-blocking");
    platform::SystemClock const clock;
    platform::ProcProcessList processes;
    platform::X11WindowList windows;
    std::unique_ptr<detection::DetectionThread> detection_thread;
    platform::SecretServiceKeyStore key_store;
    std::shared_ptr<state::AppState> state;
    // A session that ends under X11 takes the display away first: the recording is flushed all
    // the same.
    shell.on_display_lost([&state] { handle_exit(state.get()); });
    // The hand-off is handled on the main thread, where set-up registers the state.
    if (*instance)
        (*instance)->serve([&shell, &state](std::vector<std::string> handed) {
            shell::post_to_main([&shell, &state, handed = std::move(handed)]() mutable {
                on_second_instance(shell, shell.deep_links(), state.get(), std::move(handed));
            });
        });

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
            .set_launch_at_login = [&](bool enabled) { (void)set_launch_at_login(environment, login_item, enabled); },
            .development_build = kDevelopmentBuild,
            .manage_state = [&](std::shared_ptr<state::AppState> built) {
                state = built;
                commands.manage(std::make_shared<commands::Dispatcher>(
                    commands::CommandContext { *built, shell, *blocking_pool, platform::open_x11_window_list }, commands::build_command_table()));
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
    // The page's calls stop and a running recording is flushed before anything waits. Long
    // commands still running then finish against a live state, and a recording whose start
    // finished meanwhile is flushed too. The data folder is given up for another instance only
    // after that.
    shell.stop_command_calls();
    detection_thread.reset();
    handle_exit(state.get());
    blocking_pool.reset();
    handle_exit(state.get());
    instance->reset();
    return { .exit_code = exit_code, .restart = shell.restart_requested() };
}

// Starts the program again in this process, with its arguments but the deep links, which this
// run has handled already.
[[noreturn]] void restart_process(std::filesystem::path const& program, std::vector<std::string> launch_arguments)
{
    std::vector<char*> arguments;
    for (std::size_t i = 0; i < launch_arguments.size(); ++i) {
        if (i == 0 || !shell::is_deep_link(launch_arguments[i]))
            arguments.push_back(launch_arguments[i].data());
    }
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    stop(fmt::format("failed to restart Mervalo: {}", std::strerror(errno)));
}

}

void run(int argc, char** argv)
{
    if (!log::install_console_logging(log::Filter::from_environment(), log::colour_from_environment()))
        stop("Unable to install global subscriber");
    if (!runtime::keep_freed_memory_for_reuse())
        log::warn("mervalo_lib", "allocator_settings_refused");
    auto const program = program_path(argv[0]);
    // The toolkit takes its own options out of argv; a restart starts with the original list.
    std::vector<std::string> launch_arguments(argv, argv + argc);
    auto const ending = run_application(argc, argv, program);
    if (ending.restart)
        restart_process(program, std::move(launch_arguments));
    std::exit(ending.exit_code);
}

}
