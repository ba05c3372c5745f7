// Upload buffers filled piece by piece, and saving an export from a buffer or a download.

#include <atomic>
#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/export_saving.h"
#include "commands/invoke.h"
#include "http/export_download.h"
#include "http/loopback_server.h"
#include "support/command_harness.h"
#include "util/base64.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

// The ull suffix makes the product 64-bit; 2^31 does not fit a 32-bit int.
constexpr std::uint64_t kTwoGiB = 2ull * 1024 * 1024 * 1024;

std::string base64_of(std::string_view text)
{
    return base64_encode({ reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
}

// Reads in binary mode, byte for byte. A file that cannot be opened reads as empty text, so
// comparing with non-empty text also proves that the file exists.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// The complete reply of a refused command, so that tests compare the error's code and message
// together rather than just its presence.
nlohmann::ordered_json refused(AppError error) { return error_reply(error); }

// Drives the buffer commands through the harness as a page would, by name and JSON arguments, and
// looks at the resulting files directly. Each test gets its own harness and therefore its own data
// folder.
class UploadBufferTest : public ::testing::Test {
protected:
    nlohmann::ordered_json append(std::string_view id, std::string const& data)
    {
        return m.call("append_http_upload_buffer", { { "bufferId", id }, { "dataBase64", data } });
    }

    // The id is the file name itself, without an extension. This is why the commands must restrict
    // the characters of an id before building a path from it.
    std::filesystem::path buffer_path(std::string_view id) const { return m.data / "http_upload_buffers" / id; }

    test::CommandHarness m;
};

TEST_F(UploadBufferTest, PiecesLandInOrderUntilTheBufferIsDiscarded)
{
    auto const id = m.value("begin_http_upload_buffer").get<std::string>();
    // ASSERT rather than EXPECT, because the next line dereferences the parsed value.
    ASSERT_TRUE(Uuid::parse(id));
    EXPECT_EQ(id, Uuid::parse(id)->to_string()) << "lower-case hyphenated";
    // Beginning a buffer creates its file at once. Appending relies on that: it does not create a
    // missing one.
    EXPECT_EQ(std::filesystem::file_size(buffer_path(id)), 0u);

    EXPECT_EQ(append(id, base64_of("first ")), ok_reply(nullptr));
    EXPECT_EQ(append(id, ""), ok_reply(nullptr)) << "an empty piece appends nothing";
    EXPECT_EQ(append(id, base64_of("second")), ok_reply(nullptr));
    EXPECT_EQ(read_text(buffer_path(id)), "first second");

    // The first discard removes the file and the second finds none; both give the same reply, so a
    // page may discard without knowing whether the buffer is still there.
    EXPECT_EQ(m.call("discard_http_upload_buffer", { { "bufferId", id } }), ok_reply(nullptr));
    EXPECT_FALSE(std::filesystem::exists(buffer_path(id)));
    EXPECT_EQ(m.call("discard_http_upload_buffer", { { "bufferId", id } }), ok_reply(nullptr)) << "a missing buffer is no failure";
}

TEST_F(UploadBufferTest, IdsAreCheckedBeforeAnyFileIsTouched)
{
    std::string const longest(80, 'a');
    struct Case {
        std::string_view why;
        std::string id;
        nlohmann::ordered_json append;
        nlohmann::ordered_json discard;
    };
    // Append and discard share one id check and answer a malformed id alike. They differ only for
    // a well-formed id without a file: append fails because it has nothing to add to, while
    // discard has nothing left to do.
    auto const invalid = refused(AppError::internal("invalid buffer id"));
    // The length limit is tried from both sides: 81 characters are refused, while "Az09-_" plus 74
    // more makes 80 and gets as far as the file system. That last id also uses each permitted kind
    // of character: both letter cases, digits, hyphen and underscore.
    Case const cases[] = {
        { "empty", "", invalid, invalid },
        { "81 characters", std::string(81, 'a'), invalid, invalid },
        { "a dot", "a.b", invalid, invalid },
        { "a slash", "../mervalo.sqlite", invalid, invalid },
        { "a non-ASCII letter", "\xd7\x90", invalid, invalid },
        { "80 allowed characters that no begin made", "Az09-_" + std::string(74, 'x'),
            refused(AppError::storage("No such file or directory (os error 2)")), ok_reply(nullptr) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(append(row.id, base64_of("x")), row.append);
        EXPECT_EQ(m.call("discard_http_upload_buffer", { { "bufferId", row.id } }), row.discard);
    }
    // From the buffer folder, "../mervalo.sqlite" leads to the database. Had discard accepted that
    // id, this file would be gone.
    EXPECT_TRUE(std::filesystem::exists(m.data / "mervalo.sqlite"));
}

// Three limits are tested in the order the command meets them: the length of the base64 text, the
// length of the decoded piece, and the size the file would reach.
TEST_F(UploadBufferTest, PiecesAndTheWholeBufferAreBounded)
{
    auto const id = m.value("begin_http_upload_buffer").get<std::string>();
    auto const too_large = refused(AppError::internal("append chunk too large"));

    struct Case {
        std::string_view why;
        std::string data;
        nlohmann::ordered_json answer;
    };
    // Base64 turns 3 bytes into 4 characters, so 786,432 bytes become 1,048,576 characters and
    // 786,433 become 1,048,580. Both are well under the text limit of 1,572,864, so the larger is
    // refused by its decoded size. The hyphen is outside the standard base64 alphabet and has the
    // character code 45, which is the number in the decoding error.
    Case const cases[] = {
        { "text of exactly 1,572,864 bytes passes the first test and fails decoding", std::string(1'572'864, '-'),
            refused(AppError::internal("bad base64: Invalid symbol 45, offset 0.")) },
        { "one byte more of text is refused before decoding", std::string(1'572'865, '-'), too_large },
        { "a piece of 786,433 bytes", base64_of(std::string(786'433, 'b')), too_large },
        { "a piece of 786,432 bytes", base64_of(std::string(786'432, 'a')), ok_reply(nullptr) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(append(id, row.data), row.answer);
    }
    // Only the last case was accepted, so the file holds exactly its bytes and nothing from the
    // refused ones.
    EXPECT_EQ(std::filesystem::file_size(buffer_path(id)), 786'432u);

    // Growing the file by resizing reaches the limit without sending two gibibytes through the
    // command.
    std::filesystem::resize_file(buffer_path(id), kTwoGiB - 10);
    // With 10 bytes of room, 11 are refused and 10 are accepted, so the limit itself is allowed.
    // The refused piece must leave the file unchanged: a single byte of it would make the next
    // append fail.
    EXPECT_EQ(append(id, base64_of("eleven byte")), refused(AppError::internal("upload buffer too large")));
    EXPECT_EQ(append(id, base64_of("ten bytes!")), ok_reply(nullptr));
    EXPECT_EQ(std::filesystem::file_size(buffer_path(id)), kTwoGiB);
}

TEST(ExportFileName, KeepsTheLastComponentWithoutUnsafeCharacters)
{
    // Alef takes two bytes in UTF-8, so this name is 200 characters but 400 bytes long. The
    // expected result keeps 360 bytes, which are 180 letters; a limit counted in bytes would keep
    // only 90.
    std::string const hebrew_200 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "\xd7\x90"; // alef
        return text;
    }();
    struct Case {
        std::string_view why;
        std::string name;
        std::string proposed;
    };
    // Both slash directions separate components, whatever the platform. Outer white space and dots
    // are trimmed, and each unsuitable character becomes one underscore, so the two-byte control
    // character C2 85 gives one, not two. The control-character literal is split because a hex
    // escape takes in every hex digit that follows, and "c" and "d" are hex digits. A name with
    // nothing left after this falls back to "export.bin".
    Case const cases[] = {
        { "parent components", "../../etc/passwd", "passwd" },
        { "a Windows path", "C:\\Users\\me\\summary.docx", "summary.docx" },
        { "white space, dots and a question mark", "  ...report?.txt ", "report_.txt" },
        { "reserved characters", "a\"b*c:d<e>f|g", "a_b_c_d_e_f_g" },
        { "control characters, C1 included", "a\tb\x7f" "c\xc2\x85" "d", "a_b_c_d" },
        { "no-break spaces are trimmed", "\xc2\xa0name.srt\xe3\x80\x80", "name.srt" },
        { "Hebrew is kept", "\xd7\xa1\xd7\x99\xd7\x9b\xd7\x95\xd7\x9d.docx", "\xd7\xa1\xd7\x99\xd7\x9b\xd7\x95\xd7\x9d.docx" },
        { "180 characters, not bytes", hebrew_200, hebrew_200.substr(0, 360) },
        { "a trailing slash", "exports/", "export.bin" },
        { "only dots", "...", "export.bin" },
        { "empty", "", "export.bin" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(sanitize_export_filename(row.name), row.proposed);
    }
}

TEST(ExportFileName, TheDialogFiltersByTheExtension)
{
    struct Case {
        std::string_view name;
        std::string_view label;
        std::string_view extension;
    };
    // The extension is matched and returned in lower case, so "Summary.DOCX" gives "docx". An
    // unlisted extension such as "pdf" is kept under the general label, and a name without one
    // gets the filter "bin".
    constexpr Case kCases[] = {
        { "Summary.DOCX", "מסמך Word", "docx" },
        { "notes.txt", "קובץ טקסט", "txt" },
        { "captions.srt", "קובץ כתוביות", "srt" },
        { "meeting.wav", "הקלטת שמע", "wav" },
        { "report.pdf", "קובץ", "pdf" },
        { "README", "קובץ", "bin" },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.name);
        auto const request = export_save_request(row.name);
        EXPECT_EQ(request.filter_label, row.label);
        EXPECT_EQ(request.filter_extensions, std::vector<std::string> { std::string(row.extension) });
    }
    // The fallback extension belongs to the filter alone and is not added to the proposed name.
    EXPECT_EQ(export_save_request("README").proposed_name, "README");
}

// Adds the save step to the buffer fixture. The fake shell stands for the save dialog: a test sets
// the dialog's answer before it calls save(), then inspects the chosen folder and the requests the
// shell recorded.
class SaveExportBufferTest : public UploadBufferTest {
protected:
    // Makes a buffer through the same commands a page uses, so saving is tested on a file with the
    // real location and mode.
    std::string filled_buffer(std::string_view content)
    {
        auto const id = m.value("begin_http_upload_buffer").get<std::string>();
        EXPECT_EQ(append(id, base64_of(content)), ok_reply(nullptr));
        return id;
    }

    nlohmann::ordered_json save(std::string_view id)
    {
        return m.call("save_export_buffer", { { "bufferId", id }, { "defaultFilename", "meeting.wav" } });
    }

    test::TempDir chosen;
};

TEST_F(SaveExportBufferTest, ASavedBufferReplacesTheChosenFileAndIsRemoved)
{
    auto const id = filled_buffer("RIFF....WAVE");
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the save. It is longer than the 12 new bytes, so a copy that did not truncate would leave
    // its tail behind.
    std::ofstream(chosen / "meeting.wav") << "an older, longer file";
    m.shell.answer_save_dialog(chosen / "meeting.wav");

    EXPECT_EQ(save(id), ok_reply(true));

    EXPECT_EQ(read_text(chosen / "meeting.wav"), "RIFF....WAVE");
    // Once the copy has succeeded the buffer has no further use, and the command removes it
    // without a separate discard.
    EXPECT_FALSE(std::filesystem::exists(buffer_path(id)));
    ASSERT_EQ(m.shell.save_requests().size(), 1u);
    EXPECT_EQ(m.shell.save_requests()[0].proposed_name, "meeting.wav");
    EXPECT_EQ(m.shell.save_requests()[0].filter_label, "הקלטת שמע");
}

TEST_F(SaveExportBufferTest, TheSavedFileTakesTheUsersUsualModeNotTheBuffersPrivateOne)
{
    auto const id = filled_buffer("RIFF....WAVE");
    m.shell.answer_save_dialog(chosen / "meeting.wav");
    // The umask belongs to the whole process, and the mask of whoever runs the tests would change
    // the result. With 022, a usual creation mode of 0666 becomes 0644, the permissions expected
    // below.
    auto const earlier_mask = ::umask(022);

    // The reply is stored rather than checked here, so the mask is put back before any check runs.
    auto const reply = save(id);
    ::umask(earlier_mask);

    EXPECT_EQ(reply, ok_reply(true));
    EXPECT_EQ(std::filesystem::status(chosen / "meeting.wav").permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
}

TEST_F(SaveExportBufferTest, ACancelledDialogRemovesTheBuffer)
{
    auto const id = filled_buffer("RIFF");
    // An empty answer stands for a cancelled dialog. That is a successful reply with the value
    // false, not an error, and the buffer is removed because the user has decided against the
    // export.
    m.shell.answer_save_dialog(std::nullopt);

    EXPECT_EQ(save(id), ok_reply(false));

    EXPECT_FALSE(std::filesystem::exists(buffer_path(id)));
}

TEST_F(SaveExportBufferTest, AFailedCopyKeepsTheBuffer)
{
    auto const id = filled_buffer("RIFF");
    // The missing parent folder makes the copy fail after the dialog has been answered.
    m.shell.answer_save_dialog(chosen / "no-such-folder" / "meeting.wav");

    auto const reply = save(id);

    EXPECT_EQ(reply["error"]["code"], "storage_failure");
    // The buffer still holds the export's bytes, so a failed copy must not delete them.
    EXPECT_TRUE(std::filesystem::exists(buffer_path(id)));
}

TEST_F(SaveExportBufferTest, BuffersThatCannotBeSavedNeverReachTheDialog)
{
    // Filled with one byte and then stretched to one byte over the limit, since append itself
    // would refuse to grow a buffer that far.
    auto const oversized = filled_buffer("x");
    std::filesystem::resize_file(buffer_path(oversized), kTwoGiB + 1);

    EXPECT_EQ(save(oversized), refused(AppError::internal("export too large")));
    // An oversized buffer is removed when it is refused, unlike one whose copy failed: no later
    // attempt could save it.
    EXPECT_FALSE(std::filesystem::exists(buffer_path(oversized)));
    EXPECT_EQ(save(Uuid::random().to_string()), refused(AppError::storage("No such file or directory (os error 2)")));
    EXPECT_EQ(save("a/b"), refused(AppError::internal("invalid buffer id")));
    // No dialog answer was set in this test. The user must not be asked for a place when there is
    // nothing that can be saved there.
    EXPECT_TRUE(m.shell.save_requests().empty());
}

TEST(DownloadUrl, OnlyHttpsOrThisComputerOverHttp)
{
    struct Case {
        std::string_view why;
        std::string_view url;
        bool safe;
    };
    constexpr Case kCases[] = {
        { "https to any host", "https://exports.example.com/a.docx", true },
        { "the scheme in capitals", "HTTPS://EXPORTS.EXAMPLE.COM/A.DOCX", true },
        { "loopback address with a port", "http://127.0.0.1:8080/a.docx", true },
        { "loopback name with a path", "http://localhost/a.docx", true },
        { "loopback name in capitals", "HTTP://LOCALHOST:9/a", true },
        { "the prefix without ':' or '/'", "http://127.0.0.1", false },
        { "a host that merely begins with the loopback address", "http://127.0.0.1.example/a", false },
        { "a user name that looks like the loopback host", "http://localhost:@other.host/a", false },
        { "a user and password that look like it", "http://127.0.0.1:80@other.host/a", false },
        { "plain http to another host", "http://example.com/a", false },
        { "another scheme", "ftp://127.0.0.1/a", false },
        { "a file", "file:///etc/passwd", false },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(http::is_safe_download_url(row.url), row.safe);
    }
}

// A loopback server with the exports the download tests fetch.
class SaveExportDownloadTest : public ::testing::Test {
protected:
    // All routes are registered before the server starts. Handlers that need the server's own
    // address ask for it when a request arrives, by which time it is running.
    SaveExportDownloadTest()
    {
        auto& routes = m_server.routes();
        routes.Get("/summary.docx", [](auto const&, httplib::Response& response) {
            response.set_content("docx bytes", "application/octet-stream");
        });
        routes.Get("/missing", [](auto const&, httplib::Response& response) { response.status = 404; });
        // 599 has no standard reason phrase, so the command has to supply its own text for the
        // message.
        routes.Get("/odd-status", [](auto const&, httplib::Response& response) { response.status = 599; });
        routes.Get("/at-limit", [](auto const&, httplib::Response& response) {
            response.set_content(std::string(http::kMaxExportDownloadBytes, 'a'), "application/octet-stream");
        });
        routes.Get("/over-limit", [](auto const&, httplib::Response& response) {
            response.set_content(std::string(http::kMaxExportDownloadBytes + 1, 'a'), "application/octet-stream");
        });
        // The server calls the provider again and again, and each call sends one mebibyte. It ends
        // when a write fails, which is how a closed connection shows, or at 512 MiB so that a
        // client that never stops cannot keep the test running forever.
        routes.Get("/endless", [this](auto const&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                static std::string const block(1024 * 1024, 'e');
                if (m_endless_sent.load() >= kEndlessBytes || !sink.write(block.data(), block.size())) {
                    m_endless_ended.store(true);
                    sink.done();
                    return false;
                }
                // Counted only after a successful write, so the total is what the server really
                // handed to the connection.
                m_endless_sent += block.size();
                return true;
            });
        });
        // Leads to the same server under the name localhost, a target the URL rule accepts.
        routes.Get("/moved", [this](auto const&, httplib::Response& response) {
            response.set_redirect(m_server.url_on("localhost", "/summary.docx"), 302);
        });
        // Here localhost is only a user name and the host is other.host, so the redirect target
        // has to be refused even though the first URL was acceptable.
        routes.Get("/moved-away", [](auto const&, httplib::Response& response) {
            response.set_redirect("http://localhost:@other.host/summary.docx", 302);
        });
        m_server.start();
    }

    nlohmann::ordered_json save(std::string const& url)
    {
        return m.call("save_export_download", { { "url", url }, { "defaultFilename", "summary.docx" } });
    }

    // About twenty times the 25 MiB download limit, so stopping early and reading everything give
    // clearly different totals.
    static constexpr std::size_t kEndlessBytes = 512 * 1024 * 1024;

    test::CommandHarness m;
    test::TempDir chosen;
    test::LoopbackServer m_server { test::Transport::Http };
    // Atomic because the server's thread writes these two while the test's thread reads them.
    std::atomic<std::size_t> m_endless_sent { 0 };
    std::atomic<bool> m_endless_ended { false };
};

TEST_F(SaveExportDownloadTest, TheDownloadIsWrittenWhereTheUserChose)
{
    m.shell.answer_save_dialog(chosen / "summary.docx");

    EXPECT_EQ(save(m_server.url("/summary.docx")), ok_reply(true));

    EXPECT_EQ(read_text(chosen / "summary.docx"), "docx bytes");
    ASSERT_EQ(m.shell.save_requests().size(), 1u);
    EXPECT_EQ(m.shell.save_requests()[0].filter_label, "מסמך Word");
}

TEST_F(SaveExportDownloadTest, ACancelledDialogWritesNothing)
{
    m.shell.answer_save_dialog(std::nullopt);

    EXPECT_EQ(save(m_server.url("/summary.docx")), ok_reply(false));

    // The whole folder is checked, so a partly written or temporary file would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(chosen.path()));
}

TEST_F(SaveExportDownloadTest, FailedDownloadsNeverReachTheDialog)
{
    struct Case {
        std::string_view why;
        std::string url;
        nlohmann::ordered_json answer;
    };
    // The cases cover each stage at which a download can fail: the first URL, a redirect's target,
    // the response status and the size of the body. The size error has the same text as the one
    // for an oversized buffer.
    Case const cases[] = {
        { "not found", m_server.url("/missing"), refused(AppError::storage("download status 404 Not Found")) },
        { "a status without a reason phrase", m_server.url("/odd-status"),
            refused(AppError::storage("download status 599 <unknown status code>")) },
        { "a body one byte over 25 MiB", m_server.url("/over-limit"), refused(AppError::internal("export too large")) },
        { "a redirect to another host", m_server.url("/moved-away"), refused(AppError::internal("unsafe download url")) },
        { "plain http to another host", "http://localhost:@example.com/summary.docx", refused(AppError::internal("unsafe download url")) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(save(row.url), row.answer);
    }
    // Nothing listens on this port. The message depends on the system's network error, so only the
    // code is compared.
    auto const unreachable = save(fmt::format("http://127.0.0.1:{}/x", test::closed_port()));
    EXPECT_EQ(unreachable["error"]["code"], "storage_failure");
    EXPECT_TRUE(m.shell.save_requests().empty());
}

TEST_F(SaveExportDownloadTest, RedirectsWithinTheRuleAreFollowedAndExactlyTheLimitIsKept)
{
    // The two answers are queued and used in order: the redirected file takes the first and the
    // large one the second.
    m.shell.answer_save_dialog(chosen / "moved.docx");
    m.shell.answer_save_dialog(chosen / "large.bin");

    EXPECT_EQ(save(m_server.url("/moved")), ok_reply(true));
    EXPECT_EQ(save(m_server.url("/at-limit")), ok_reply(true));

    EXPECT_EQ(read_text(chosen / "moved.docx"), "docx bytes");
    // A body of exactly the limit is saved complete; together with the case one byte over, this
    // fixes the boundary.
    EXPECT_EQ(std::filesystem::file_size(chosen / "large.bin"), http::kMaxExportDownloadBytes);
}

TEST_F(SaveExportDownloadTest, ReadingStopsAtTheLimitInsteadOfTakingTheWholeBody)
{
    EXPECT_EQ(save(m_server.url("/endless")), refused(AppError::internal("export too large")));

    // The server notices the closed connection at its next write; what it sent by then is
    // the limit plus what the sockets' buffers held, far below the whole body.
    for (int waited = 0; waited < 200 && !m_endless_ended.load(); ++waited)
        std::this_thread::sleep_for(50ms);
    // The flag is also set when the provider runs to its full 512 MiB, so it proves only that
    // sending has ended. The bound of 128 MiB below shows that it ended early. The wait above
    // lasts at most 200 times 50 ms, ten seconds.
    EXPECT_TRUE(m_endless_ended.load());
    EXPECT_LT(m_endless_sent.load(), kEndlessBytes / 4);
}

}
}
