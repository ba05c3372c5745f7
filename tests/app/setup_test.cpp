/*
 * Runs setup_app against fakes of the shell, tray, clock, key store and audio, and checks what a
 * start leaves behind: folders, tray rows, window operations, dialogs and the login registration.
 * Each test first changes the fixture's members, then calls setup_app(ports()), then reads what
 * the fakes recorded and the state that set-up handed over. The outcome has three forms that the
 * tests keep apart: Ready, Closed after the user gives up in a dialog, and an error returned
 * without a dialog. The fixture lives for one test, so tests that loop over table rows must reset
 * what an earlier row left.
 */
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/process_events.h"
#include "app/setup.h"
#include "crypto/audio_key.h"
#include "db/settings.h"
#include "fakes/fake_key_store.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace mervalo::app {
namespace {

// Keeps the last menu and its click handler, so that a test can compare the rows and press one
// itself. With m_failure set, build_tray returns before storing anything, and m_spec still empty
// then shows that no menu was built.
class FakeTray final : public shell::TrayHost {
public:
    Result<void> build_tray(shell::TrayMenuSpec const& spec, std::function<void(std::string_view)> on_click) override
    {
        if (m_failure)
            return std::unexpected(*m_failure);
        m_spec = spec;
        m_on_click = std::move(on_click);
        return {};
    }

    std::optional<AppError> m_failure;
    std::optional<shell::TrayMenuSpec> m_spec;
    std::function<void(std::string_view)> m_on_click;
};

// The order of the members matters. m_home comes first because the initialiser of m_environment
// builds a path from it, and m_state comes last, so that the application state is released while
// the fakes and the temporary folder still exist.
class Setup : public ::testing::Test {
protected:
    // Builds the ports from the members as they stand now, so a test has to make its changes
    // before this call, above all to m_key_store_in_use, which is dereferenced here. The lambdas
    // capture the fixture and look into its maps only when set-up calls them.
    SetupPorts ports()
    {
        return {
            .shell = m_shell,
            .tray = m_tray,
            .clock = m_clock,
            .capture = audio::CaptureServices { .backend = std::make_shared<test::FakeAudioBackend>() },
            .key_store = *m_key_store_in_use,
            .environment = [this](std::string_view name) -> std::optional<std::string> {
                // A variable that is set to an empty value comes back as an empty string and not
                // as nullopt. StartVisibility depends on that difference.
                auto const it = m_environment.find(std::string(name));
                return it == m_environment.end() ? std::nullopt : std::optional(it->second);
            },
            .account_home = m_account_home,
            .arguments = m_arguments,
            .support_email = "help@example.com",
            .tray_icon_png = "png",
            .read_setting = [this](db::SharedDatabase&, std::string_view key) -> Result<std::optional<std::string>> {
                // The failing key is tested before the map, so a read can be made to fail whether
                // or not the setting has a value.
                if (m_failing_setting == key)
                    return std::unexpected(AppError::database("disk I/O error"));
                auto const it = m_settings.find(std::string(key));
                return it == m_settings.end() ? std::nullopt : std::optional(it->second);
            },
            .set_launch_at_login = [this](bool enabled) { m_launch_at_login = enabled; },
            .development_build = m_development_build,
            .manage_state = [this](std::shared_ptr<state::AppState> state) { m_state = std::move(state); },
            .start_detection = [this](state::AppState&) -> Result<void> {
                m_detection_started = true;
                return {};
            },
        };
    }

    std::filesystem::path data_dir() const { return m_home / "data"; }
    // Looks for the entry anywhere in the recorded operations. A test that runs set-up more than
    // once must clear the shell in between, or a "show main" from the earlier run would still
    // count.
    bool main_window_shown() const
    {
        auto const operations = m_shell.window_operations();
        return std::ranges::find(operations, "show main") != operations.end();
    }

    test::TempDir m_home;
    test::FakeClock m_clock;
    bool m_detection_started { false };
    test::FakeShell m_shell;
    FakeTray m_tray;
    test::FakeKeyStore m_key_store;
    // Points to the store that ports() passes on. A test can put its own KeyStore here without
    // changing the rest of the fixture.
    platform::KeyStore* m_key_store_in_use = &m_key_store;
    // Keeps the data folder inside the temporary one. Without this variable, and with
    // m_account_home unset, set-up has no place for its data and fails with storage_failure.
    std::map<std::string, std::string> m_environment { { "MERVALO_DATA_DIR", (m_home / "data").string() } };
    std::optional<std::filesystem::path> m_account_home;
    std::vector<std::string> m_arguments { "/usr/bin/mervalo" };
    std::map<std::string, std::string> m_settings;
    // The one key whose read returns a database error, whatever m_settings holds for it.
    std::string m_failing_setting;
    // Three states: nullopt means that set-up did not call the port at all, which a development
    // build must show, while false means that it asked for the registration to be off.
    std::optional<bool> m_launch_at_login;
    bool m_development_build { false };
    // Stays null until set-up calls manage_state, so a null pointer after setup_app means that the
    // start stopped before the state was handed over.
    std::shared_ptr<state::AppState> m_state;
};

TEST_F(Setup, AFreshDataFolderStartsWithTheMainWindowShown)
{
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    EXPECT_TRUE(m_detection_started);
    ASSERT_TRUE(m_state && m_state->recorder && m_state->store_update);

    for (auto const& folder : { data_dir(), data_dir() / "recordings", data_dir() / "logs" }) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        // st_mode also carries the file type, so a private folder reads 040700. The mask leaves
        // the permission bits, 0700, which give access to the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(m_key_store.secret(crypto::audio_key_item()).has_value()) << "a new key for a new folder";
    ASSERT_TRUE(m_state);
    EXPECT_EQ(m_state->data_dir, data_dir());
    EXPECT_TRUE(m_state->db);
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "mervalo.sqlite"));
    // The settings map is empty here, so this is the default: an unset general.autostart registers
    // the app at login. A port that was not called would leave nullopt and fail the comparison
    // too.
    EXPECT_EQ(m_launch_at_login, true);
    EXPECT_TRUE(m_shell.startup_messages().empty());

    auto const operations = m_shell.window_operations();
    // The whole list is compared, so an added, dropped or moved operation fails the test. The
    // title and the theme are applied before "show main", and the focus comes last.
    std::vector<std::string> const expected {
        "not_resizable widget", "not_maximizable widget", "title=Mervalo main", "theme=light main",
        "title=Mervalo main", "show main", "unminimize main", "maximize main", "focus main",
    };
    EXPECT_EQ(operations, expected);
}

TEST_F(Setup, UploadBuffersLeftByAnEarlierRunAreRemoved)
{
    // A send that a crash cut short leaves the chunk's plain audio behind.
    auto const buffers = data_dir() / "http_upload_buffers";
    // This also creates the data folder, so set-up runs here on a folder that already exists.
    std::filesystem::create_directories(buffers);
    // One name looks like an identifier and the other does not. Both must go, so the clean-up
    // cannot depend on how a file is named.
    for (auto const* name : { "7d0c3c8e-4a35-4a55-9b8e-0c7a3f1f2b11", "export_wav" })
        std::ofstream(buffers / name) << "OggS plain audio";

    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    EXPECT_FALSE(std::filesystem::exists(buffers));
}

TEST_F(Setup, BuildsTheTrayMenuInItsOrder)
{
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    ASSERT_TRUE(m_tray.m_spec);
    std::vector<std::string> rows;
    // A row without a value is a separator and is written as "-". The others become
    // id:label:enabled, so one comparison covers order, text and state: with nothing being
    // recorded, start is enabled and stop is not.
    for (auto const& row : m_tray.m_spec->rows)
        rows.push_back(row ? fmt::format("{}:{}:{}", row->id, row->label, row->enabled) : "-");
    std::vector<std::string> const expected { "status:לא מתעד:false", "-", "open:פתיחת מרוולו:true",
        "start:התחל תיעוד:true", "stop:סיום התיעוד:false", "-", "quit:יציאה:true" };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(m_tray.m_spec->tooltip, "מרוולו");

    // Drops the events that set-up itself emitted, so that the list below holds only what the
    // click caused.
    m_shell.clear();
    // The SetupPorts temporary was destroyed when the setup_app statement ended, so the handler
    // must not hold references into that object.
    m_tray.m_on_click("start");
    EXPECT_EQ(m_shell.emitted_names(), std::vector<std::string> { "mervalo://tray-start-recording" });
}

TEST_F(Setup, AKeyStoreFailureAsksAgainOnRetryAndExitsWithOneOnClose)
{
    // Reads and stores both fail, so set-up can neither load a key nor save a new one. The two
    // dialog answers are used in order: Retry leads to a second attempt and a second message, and
    // Close then ends the start.
    m_key_store.fail_reads_with(platform::KeyStoreFailure::LockedOrRefused);
    m_key_store.fail_stores_with(platform::KeyStoreFailure::LockedOrRefused);
    m_shell.answer_startup_dialog(platform::StartupDialogAnswer::Retry);
    m_shell.answer_startup_dialog(platform::StartupDialogAnswer::Close);

    // Closing the dialog is an outcome and not an error. The failure shows only in the exit code
    // of 1.
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Closed);

    auto const messages = m_shell.startup_messages();
    ASSERT_EQ(messages.size(), 2u) << "Retry asks the key store again, and fails again";
    EXPECT_NE(messages[0].find("מחזיק המפתחות"), std::string::npos) << "the key store is named as Linux names it";
    EXPECT_EQ(messages[0].find("Keychain"), std::string::npos);
    EXPECT_NE(messages[0].find("לחצו על \"ניסיון חוזר\""), std::string::npos);
    EXPECT_TRUE(messages[0].ends_with("אם זה לא עוזר, כתבו לנו: help@example.com"));
    EXPECT_EQ(m_shell.exit_code(), 1);
    EXPECT_FALSE(m_state) << "nothing is set up after Close";
    EXPECT_FALSE(m_tray.m_spec);
    // is_empty throws when the folder does not exist, so this line also proves that the logs
    // folder was created before the key store was asked.
    EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "logs"));
}

// A key store that refuses its first calls, as a locked keyring does until the user unlocks it.
class KeyStoreLockedAtFirst final : public platform::KeyStore {
public:
    explicit KeyStoreLockedAtFirst(int refusals)
        : m_refusals(refusals)
    {
    }
    std::expected<std::vector<std::uint8_t>, platform::KeyStoreFailure> read_secret(platform::KeyStoreItem const& item) override
    {
        // Reads and stores draw on the same counter. With 1, the first call sees 1 and is refused,
        // and the next sees 0 and reaches m_store; after that the counter only goes further below
        // zero, so the store stays open.
        if (m_refusals-- > 0)
            return std::unexpected(platform::KeyStoreFailure::LockedOrRefused);
        return m_store.read_secret(item);
    }
    std::expected<void, platform::KeyStoreFailure> store_secret(platform::KeyStoreItem const& item, std::span<std::uint8_t const> secret) override
    {
        if (m_refusals-- > 0)
            return std::unexpected(platform::KeyStoreFailure::LockedOrRefused);
        return m_store.store_secret(item, secret);
    }

private:
    int m_refusals;
    test::FakeKeyStore m_store;
};

TEST_F(Setup, ARetryThatSucceedsGoesOnWithTheStart)
{
    // One refusal uses up the first attempt, and the single queued Retry gets through. A second
    // dialog would raise the message count above 1.
    KeyStoreLockedAtFirst key_store(1);
    m_shell.answer_startup_dialog(platform::StartupDialogAnswer::Retry);
    m_key_store_in_use = &key_store;
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    EXPECT_EQ(m_shell.startup_messages().size(), 1u);
    EXPECT_TRUE(m_state);
    EXPECT_FALSE(m_shell.exit_code());
}

TEST_F(Setup, ADatabaseThatCannotBeOpenedGetsTheGeneralText)
{
    std::filesystem::create_directories(data_dir());
    // The file has the size of a database page but not the header that SQLite expects at its
    // start, so the failure comes from its content and not from a missing file.
    std::ofstream(data_dir() / "mervalo.sqlite") << std::string(4096, 'x');
    m_shell.answer_startup_dialog(platform::StartupDialogAnswer::Close);

    ASSERT_EQ(setup_app(ports()), SetupOutcome::Closed);
    auto const messages = m_shell.startup_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("קרתה תקלה בפתיחת הנתונים של מרוולו במחשב הזה."));
    EXPECT_EQ(m_shell.exit_code(), 1);
}

// Three things hide the window: the environment variable being present at all, the hidden
// store-update argument, and --autostart together with a setting of exactly "true". Every row runs
// on the same data folder, so the later rows start with the database and key that the first one
// created.
TEST_F(Setup, StartVisibility)
{
    struct Row {
        std::string_view why;
        std::optional<std::string> start_minimized_env;
        std::vector<std::string> arguments;
        std::optional<std::string> start_minimized_setting;
        bool shown;
    };
    Row const rows[] = {
        { "a plain start", std::nullopt, {}, std::nullopt, true },
        { "MERVALO_START_MINIMIZED even when empty", "", {}, std::nullopt, false },
        { "relaunched after a store update", std::nullopt, { "--store-updated=hidden" }, std::nullopt, false },
        { "launched at login with the setting unset", std::nullopt, { "--autostart" }, std::nullopt, true },
        { "launched at login with the setting true", std::nullopt, { "--autostart" }, "true", false },
        { "launched at login with the setting True", std::nullopt, { "--autostart" }, "True", true },
        { "the setting alone does not hide a normal start", std::nullopt, {}, "true", true },
        { "an argument that only contains the flag", std::nullopt, { "--autostart=1" }, "true", true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        m_shell.clear();
        // Removes the variable instead of emptying it, because an empty value already counts as
        // set. The setting below is erased for the same reason: each row must start from unset.
        m_environment.erase("MERVALO_START_MINIMIZED");
        if (row.start_minimized_env)
            m_environment["MERVALO_START_MINIMIZED"] = *row.start_minimized_env;
        m_arguments = { "/usr/bin/mervalo" };
        m_arguments.insert(m_arguments.end(), row.arguments.begin(), row.arguments.end());
        m_settings.erase("general.startMinimized");
        if (row.start_minimized_setting)
            m_settings["general.startMinimized"] = *row.start_minimized_setting;
        ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
        EXPECT_EQ(main_window_shown(), row.shown);
    }
}

// Only the exact words "false" and "dark" change the defaults. "False" still registers at login
// and "Dark" still gives the light theme.
TEST_F(Setup, SettingsAreComparedExactly)
{
    struct Row {
        std::string_view why;
        std::optional<std::string> autostart;
        std::optional<std::string> theme;
        bool launch_at_login;
        std::string_view theme_operation;
    };
    Row const rows[] = {
        { "unset", std::nullopt, std::nullopt, true, "theme=light main" },
        { "turned off", "false", "dark", false, "theme=dark main" },
        { "capitalised words do not count", "False", "Dark", true, "theme=light main" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        m_shell.clear();
        m_settings.clear();
        if (row.autostart)
            m_settings["general.autostart"] = *row.autostart;
        if (row.theme)
            m_settings["themePreference"] = *row.theme;
        ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
        // The value is not reset between rows, but the expected results go true, false, true, so a
        // row in which the port was not called would keep the previous value and fail.
        EXPECT_EQ(m_launch_at_login, row.launch_at_login);
        auto const operations = m_shell.window_operations();
        EXPECT_NE(std::ranges::find(operations, row.theme_operation), operations.end());
    }
}

TEST_F(Setup, ADevelopmentBuildNeverRegistersItselfAtLogin)
{
    m_development_build = true;
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    EXPECT_EQ(m_launch_at_login, std::nullopt);
    // A missing choice is stored as off, so that the settings page shows the switch off and does
    // not register the build when it opens.
    EXPECT_EQ(db::read_setting(*m_state->db, "general.autostart").value(), "false");

    // The read port answers from m_settings and not from the database, so the "false" that the
    // first run stored does not hide this value from the second run.
    m_settings["general.autostart"] = "true";
    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    EXPECT_EQ(m_launch_at_login, std::nullopt) << "turned on in an earlier run, it is not registered again at start";
}

// These failures come back as an error in the result, with no dialog, so the caller has to end the
// start. That differs from the key store and database cases, which show a dialog and return
// Closed.
TEST_F(Setup, FailuresWithoutADialogEndTheStart)
{
    struct Row {
        std::string_view why;
        std::string failing_setting;
        bool without_home;
        std::string_view code;
    };
    Row const rows[] = {
        { "a setting that cannot be read", "general.autostart", false, "database_failure" },
        { "the theme cannot be read", "themePreference", false, "database_failure" },
        { "the start setting cannot be read", "general.startMinimized", false, "database_failure" },
        { "no home folder at all", "", true, "storage_failure" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        m_failing_setting = row.failing_setting;
        // Takes MERVALO_DATA_DIR away, and nothing puts it back for a later row, so the row
        // without a home must stay last.
        if (row.without_home)
            m_environment.clear();
        auto const outcome = setup_app(ports());
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(error_code(outcome.error()), row.code);
        EXPECT_TRUE(m_shell.startup_messages().empty());
    }
}

TEST_F(Setup, ATrayThatCannotBeBuiltEndsTheStart)
{
    // build_tray returns this error, and its code must reach the caller of setup_app unchanged.
    m_tray.m_failure = AppError::internal("no tray");
    auto const outcome = setup_app(ports());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(error_code(outcome.error()), "internal");
}

TEST_F(Setup, ASecondLaunchRevealsTheMainWindowAndHandsItsArgumentsToThePage)
{
    std::vector<std::string> const launch { "/usr/bin/mervalo", "mervalo://auth/callback?code=sign-in-secret&state=s" };
    shell::DeepLinkHandOff links { m_shell, std::vector<std::string> { "/usr/bin/mervalo" } };
    nlohmann::json const args = nlohmann::json::object();
    links.run_command({ "main", "deep-link", "get_current", args }, [](nlohmann::ordered_json) {});
    // The null state stands for a launch that arrives before set-up has finished. The link goes to
    // the page at once, but the window is left alone.
    on_second_instance(m_shell, links, nullptr, launch);
    EXPECT_TRUE(m_shell.window_operations().empty()) << "before set-up, set-up decides what shows";
    ASSERT_EQ(m_shell.emitted().size(), 1u) << "the page still gets the link";

    ASSERT_EQ(setup_app(ports()), SetupOutcome::Ready);
    // Removes the operations and events of set-up and of the first hand-over, so that the checks
    // below see only the second launch.
    m_shell.clear();
    on_second_instance(m_shell, links, m_state.get(), launch);
    EXPECT_EQ(m_shell.window_operations(), (std::vector<std::string> { "show main", "unminimize main", "focus main" }))
        << "revealed, never maximised";
    auto const emitted = m_shell.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].event, "mervalo://second-instance");
    // The payload is the complete argument list, program path included, as a JSON array of
    // strings.
    EXPECT_EQ(emitted[0].payload, nlohmann::ordered_json(launch)) << "the page needs the link's code unredacted, in order";
}

}
}
