/*
 * Runs the self-update path against a local test server: asking for an offer, downloading the
 * package and installing it. The fixture's update_to_offered chains the three steps for tests that
 * need the whole path, while others call single steps to stop at one of them or to pass a
 * hand-made offer. Progress records what the download reports, so a test can tell a refusal before
 * the transfer from one after it. Tests of refused or stopped updates also check that the old
 * build is still installed, mostly along with a look at the install folder for leftover files.
 */
#include <numeric>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "update_server.h"

namespace mervalo::update {
namespace {

using test::UpdateServer;

// Keeps each observer call apart rather than a running total, so tests can check how often a call
// came as well as what it carried. An empty entry in starts means the download began without a
// known size.
struct Progress {
    std::vector<std::optional<std::uint64_t>> starts;
    std::vector<std::uint64_t> pieces;
    int finishes = 0;

    // The callbacks hold a pointer to this object, so a Progress must stay alive and in place
    // until the download that uses its observer has returned.
    DownloadObserver observer()
    {
        return {
            .started = [this](std::optional<std::uint64_t> total) { starts.push_back(total); },
            .received = [this](std::uint64_t bytes) { pieces.push_back(bytes); },
            .finished = [this] { ++finishes; },
        };
    }
    // The 64-bit start value sets the type of the sum; a plain 0 would add the sizes up as int.
    std::uint64_t received() const { return std::accumulate(pieces.begin(), pieces.end(), std::uint64_t { 0 }); }
};

class SelfUpdateTest : public ::testing::Test {
protected:
    // Each step's failure is handed back to the caller, so a test sees the error of the step that
    // refused. An empty offer becomes a not-found error, which means a successful result also
    // proves that an offer was made.
    Result<void> update_to_offered(Progress& progress)
    {
        auto const offered = TRY(check_for_update(m_server.settings()));
        if (!offered)
            return fail(AppError::not_found());
        auto package = TRY(download_update(m_server.settings(), *offered, progress.observer()));
        return install_update(m_server.settings(), std::move(package));
    }

    UpdateServer m_server;
};

TEST_F(SelfUpdateTest, OffersOnlyANewerVersion)
{
    struct Case {
        std::string_view offered;
        bool newer;
    };
    // The rows lie around 0.1.52. 0.2.0-beta.1 counts as newer because the minor number decides
    // before the pre-release part is looked at, while 0.1.52-rc.1 ranks below the plain 0.1.52 and
    // is not offered.
    constexpr Case kCases[] = { { "0.1.53", true }, { "0.2.0-beta.1", true }, { "0.1.52", false }, { "0.1.51", false }, { "0.1.52-rc.1", false } };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.offered);
        m_server.publish_signed(row.offered, "package");
        auto const offered = check_for_update(m_server.settings());
        // The result has two layers: the outer one tells whether the check worked, the inner
        // optional whether there is an offer. Both are asserted before the offer is dereferenced
        // below.
        ASSERT_TRUE(offered);
        ASSERT_EQ(offered->has_value(), row.newer);
        if (row.newer) {
            EXPECT_EQ((*offered)->version, row.offered);
            EXPECT_EQ((*offered)->current_version, UpdateServer::kRunningVersion);
            EXPECT_EQ((*offered)->date, "2026-12-16T09:00:00Z");
            // Hebrew notes show that text outside ASCII comes through the manifest unchanged.
            EXPECT_EQ((*offered)->notes, "שיפורים ותיקונים");
        }
    }
}

TEST_F(SelfUpdateTest, AServerWithNothingToOfferAnswersNoContent)
{
    // Nothing has been published here, and that counts as a successful check with an empty offer,
    // not as an error.
    auto const offered = check_for_update(m_server.settings());
    ASSERT_TRUE(offered);
    EXPECT_FALSE(offered->has_value());
}

TEST_F(SelfUpdateTest, AFailedManifestRequestIsAnError)
{
    auto settings = m_server.settings();
    // Only the endpoint of this copy changes, so the 404 is the one thing that can make the check
    // fail.
    settings.endpoint = m_server.server().url("/ota/missing.json");
    auto const offered = check_for_update(settings);
    ASSERT_FALSE(offered);
    EXPECT_EQ(offered.error().text(), "update manifest request answered status 404");
}

TEST_F(SelfUpdateTest, AGoodPackageIsDownloadedWithProgressCheckedAndInstalled)
{
    // 3,145,745 bytes: enough to arrive in several pieces, and not a multiple of any even block
    // size, so a lost last piece would show in the total.
    std::string const package = test::large_package(3 * 1024 * 1024 + 17);
    m_server.publish_signed("0.1.53", package);

    Progress progress;
    ASSERT_TRUE(update_to_offered(progress));

    EXPECT_EQ(m_server.installed(), package);
    // The program is the only entry, so no temporary download file stays beside it.
    EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
    ASSERT_EQ(progress.starts.size(), 1u);
    EXPECT_EQ(progress.starts[0], package.size());
    EXPECT_GT(progress.pieces.size(), 1u);
    EXPECT_EQ(progress.received(), package.size());
    EXPECT_EQ(progress.finishes, 1);
}

TEST_F(SelfUpdateTest, ATamperedPackageOrSignatureIsRefusedBeforeAnythingIsReplaced)
{
    std::string const package = test::large_package(256 * 1024);
    std::string tampered = package;
    // Flipping one bit keeps the length the same, so only a check of the contents can notice the
    // change.
    tampered[1000] ^= 0x01;
    test::TestSigner const stranger;

    struct Case {
        std::string_view why;
        std::string served;
        std::string signature;
    };
    // Each row breaks one link between package, signature and key, while the version in the first
    // three signatures matches the offer.
    Case const cases[] = {
        { "package changed after signing", tampered, m_server.signer().sign_release(package, "0.1.53") },
        { "signature of another package", package, m_server.signer().sign_release(tampered, "0.1.53") },
        { "signed by a key that is not ours", package, stranger.sign_release(package, "0.1.53") },
        { "signature that does not read", package, test::base64("not a signature") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        m_server.publish("0.1.53", row.served, row.signature);
        Progress progress;
        auto const updated = update_to_offered(progress);
        ASSERT_FALSE(updated);
        // The error kind matters: a failed request or a missing offer would also leave the old
        // build in place, but would not prove that the signature was checked.
        EXPECT_EQ(updated.error().kind(), ErrorKind::Encryption) << updated.error().text();
        EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
        EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
    }
}

TEST_F(SelfUpdateTest, TheSignatureMustNameTheOfferedNewerVersionForThisPlatform)
{
    // The manifest is not signed: whoever serves it may offer any signed package under any version
    // and for any platform.
    std::string const package = "an older signed build";
    struct Case {
        std::string_view why;
        std::string signature;
    };
    // These signatures are all made with the accepted key over the very package served, so the
    // refusal has to come from the version or platform they name, compared with the offered
    // 0.1.53.
    Case const cases[] = {
        { "an older release offered as newer", m_server.signer().sign_release(package, "0.1.50") },
        { "the running release offered as newer", m_server.signer().sign_release(package, "0.1.52") },
        { "a newer release offered as another newer one", m_server.signer().sign_release(package, "0.1.54") },
        { "a signature that names no version", m_server.signer().sign(package) },
        { "another platform's release", m_server.signer().sign_release(package, "0.1.53", "linux-mips64") },
        { "a release that names no platform",
            m_server.signer().sign(package, SignedContent::Blake2bDigest, "timestamp:1765000000\tfile:mervalo\tversion:0.1.53") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        m_server.publish("0.1.53", package, row.signature);
        Progress progress;
        auto const updated = update_to_offered(progress);
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error().kind(), ErrorKind::Encryption) << updated.error().text();
        EXPECT_TRUE(progress.starts.empty()) << "refused before the download";
        EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
        EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
    }
}

// A program installed for every user (under /usr/local) cannot be replaced by the user who runs
// it: that is found before the download and said plainly.
TEST_F(SelfUpdateTest, AnInstallFolderThisUserCannotWriteIsFoundBeforeTheDownload)
{
    m_server.publish_signed("0.1.53", "package");
    // The offer is fetched before the folder is locked and the process forks, so the child has
    // only the download left to try.
    auto const offered = check_for_update(m_server.settings()).value();
    ASSERT_TRUE(offered);
    auto const install_dir = m_server.settings().target.install_dir;
    // Mode 0505 gives nobody a write bit, so the owner is refused as well when the tests run
    // without root.
    std::filesystem::permissions(install_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // Root writes anywhere: the download runs as another user, in a child process.
    int answer[2];
    // After the fork the child has its own memory, and a failed expectation there would not reach
    // this process, so the outcome travels back as text through the pipe.
    ASSERT_EQ(::pipe(answer), 0);
    auto const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only root has to change user. If that fails, exit code 2 trips the status check below,
        // and _exit leaves without running destructors or the rest of the test program in the
        // child.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        Progress progress;
        auto const downloaded = download_update(m_server.settings(), *offered, progress.observer());
        // The text starts with the number of started calls, so the leading 0 expected below proves
        // that the refusal came before the transfer.
        auto const text = downloaded ? std::string("downloaded") : fmt::format("{} {}", progress.starts.size(), downloaded.error().text());
        (void)::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text(4096, '\0');
    // The parent closed its own write end first; otherwise a child that died without writing would
    // leave this read waiting forever.
    auto const read = ::read(answer[0], text.data(), text.size());
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Write access comes back before the assertions, since a failing ASSERT leaves the test at
    // once and would leave the folder locked.
    std::filesystem::permissions(install_dir, std::filesystem::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A failed read returns -1, which would turn into a huge size; clamped to 0 it gives an empty
    // text that fails the comparison.
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
    EXPECT_EQ(text, fmt::format("0 install_folder_not_writable: this user cannot write the install folder {}; install the new version "
                                "the way this one was installed",
                        install_dir.string()))
        << "nothing downloaded";
    EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
}

TEST_F(SelfUpdateTest, APackageThatCannotBeFetchedLeavesTheInstallAlone)
{
    struct Case {
        std::string_view why;
        std::string url;
        std::string_view error;
    };
    Case const cases[] = {
        { "missing on the server", m_server.server().url("/packages/missing"), "update download answered status 404" },
        { "plain http to a remote host", "http://updates.example.com/mervalo", "only https urls are allowed (http permitted for localhost only)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // The offer is built by hand to reach the download with any address. Its signature names
        // 0.1.53 so that the version check passes, and the signed "x" plays no part because no
        // package arrives.
        AvailableUpdate const update { .version = "0.1.53", .url = row.url, .signature = m_server.signer().sign_release("x", "0.1.53") };
        Progress progress;
        auto const package = download_update(m_server.settings(), update, progress.observer());
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().text(), row.error);
        EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
        EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
    }
}

TEST_F(SelfUpdateTest, ThePackageMayLieBehindARedirect)
{
    m_server.server().routes().Get("/releases/latest", [this](httplib::Request const&, httplib::Response& response) {
        response.set_redirect(m_server.server().url("/packages/mervalo"));
    });
    m_server.publish_signed("0.1.53", "new build");
    AvailableUpdate const update { .version = "0.1.53", .url = m_server.server().url("/releases/latest"), .signature = m_server.signer().sign_release("new build", "0.1.53") };
    Progress progress;
    auto package = download_update(m_server.settings(), update, progress.observer());
    ASSERT_TRUE(package);
    ASSERT_TRUE(install_update(m_server.settings(), std::move(*package)));
    EXPECT_EQ(m_server.installed(), "new build");
    // "new build" is 9 bytes, so nothing from the redirect answer itself is counted as package
    // data.
    EXPECT_EQ(progress.received(), 9u);
}

TEST_F(SelfUpdateTest, AStopRequestEndsTheDownloadAndKeepsNothing)
{
    m_server.publish_signed("0.1.53", test::large_package(1024 * 1024));
    auto const offered = check_for_update(m_server.settings());
    ASSERT_TRUE(offered && *offered);
    std::stop_source stop;
    // Stopping before the download starts makes the outcome independent of how fast the server
    // sends.
    stop.request_stop();
    Progress progress;
    EXPECT_FALSE(download_update(m_server.settings(), **offered, progress.observer(), stop.get_token()));
    EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
    EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
}

}
}
