/*
 * Exercises the gate that keeps a recording start and an install from overlapping. An install
 * enters through admit_install, which asks a busy probe and answers cancellable, committed or
 * refused; settle_install later turns a cancellable one into a cancelled or a committed one. A
 * recording start enters through hold_for_recording_start, which yields a hold or an
 * UpdateInstalling error. The fixture's gate logs into a vector, so a test can check for silence
 * as well as for output.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store_update/install_gate.h"

namespace mervalo::store_update {
namespace {

class InstallGateTest : public ::testing::Test {
protected:
    std::vector<std::string> m_lines;
    // The log callback writes to m_lines, so m_lines is declared first: it exists before the gate
    // and outlives it.
    InstallGate m_gate { [this](std::string_view line) { m_lines.emplace_back(line); } };
    bool m_recording = false;
    RecordingBusyProbe m_probe = [this] { return m_recording; };
};

TEST_F(InstallGateTest, StartWithNoInstallHoldsTheGateQuietly)
{
    EXPECT_TRUE(m_gate.hold_for_recording_start().has_value());
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(InstallGateTest, StartCancelsACancellableInstallOnce)
{
    CancelFlag const cancel = new_cancel_flag();
    ASSERT_EQ(m_gate.admit_install(m_probe, CommitMode::CancellableUntilDeploy, cancel), InstallAdmission::Cancellable);

    ASSERT_TRUE(m_gate.hold_for_recording_start().has_value());
    // The flag is shared: the gate sets it, and the test sees the change through its own handle.
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(m_lines, std::vector<std::string> { "store_update_install_cancel reason=capture_started" });

    // The handle is gone once used: a second start cancels nothing more.
    ASSERT_TRUE(m_gate.hold_for_recording_start().has_value());
    EXPECT_EQ(m_lines.size(), 1u);
}

TEST_F(InstallGateTest, CommittedInstallRefusesAStartUntilItFinishes)
{
    ASSERT_EQ(m_gate.admit_install(m_probe, CommitMode::CommitNow, new_cancel_flag()), InstallAdmission::Committed);

    auto const refused = m_gate.hold_for_recording_start();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::UpdateInstalling);

    m_gate.finish_install();
    EXPECT_TRUE(m_gate.hold_for_recording_start().has_value());
}

TEST_F(InstallGateTest, InstallIsRefusedWhileARecordingRuns)
{
    m_recording = true;
    CancelFlag const cancel = new_cancel_flag();
    EXPECT_EQ(m_gate.admit_install(m_probe, CommitMode::CommitNow, cancel), InstallAdmission::RefusedForRecording);
    // A refused install must leave nothing behind: no commitment that would block the next start,
    // and no stored handle that this start would cancel.
    EXPECT_FALSE(m_gate.install_committed());
    EXPECT_TRUE(m_gate.hold_for_recording_start().has_value());
    EXPECT_FALSE(cancel->load());
}

TEST_F(InstallGateTest, SettlingCancelsForARecordingOrCommits)
{
    struct Case {
        std::string_view why;
        bool recording;
        bool cancelled_before;
        bool expect_cancelled;
        bool expect_committed;
    };
    constexpr Case kCases[] = {
        { "no recording: the install passes its point of no return", false, false, false, true },
        { "a recording runs: the install is cancelled", true, false, true, false },
        { "already cancelled by a start: nothing changes", false, true, true, false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.why);
        InstallGate gate { [](std::string_view) { } };
        CancelFlag const cancel = new_cancel_flag();
        ASSERT_EQ(gate.admit_install([] { return false; }, CommitMode::CancellableUntilDeploy, cancel), InstallAdmission::Cancellable);
        // Plays a start that cancelled between admission and settling. In the third row the flag
        // is already true and the probe answers false, yet settling must not commit.
        cancel->store(c.cancelled_before);

        gate.settle_install([&] { return c.recording; }, cancel);

        EXPECT_EQ(cancel->load(), c.expect_cancelled);
        EXPECT_EQ(gate.install_committed(), c.expect_committed);
        // A committed install no longer hands its cancel handle to a start.
        auto const start = gate.hold_for_recording_start();
        EXPECT_EQ(start.has_value(), !c.expect_committed);
    }
}

TEST_F(InstallGateTest, AnInstallWaitsForAStartInProgress)
{
    // Taken before the thread exists, so admit_install cannot get past the gate until this hold is
    // released.
    auto hold = m_gate.hold_for_recording_start();
    ASSERT_TRUE(hold.has_value());
    std::atomic<bool> recording_started { false };
    std::jthread install([&] {
        // Reaches the probe only after the start below has stored its recording.
        EXPECT_EQ(m_gate.admit_install([&] { return recording_started.load(); }, CommitMode::CommitNow, new_cancel_flag()),
            InstallAdmission::RefusedForRecording);
    });
    // Must come before the release below, where the moved hold dies at the closing brace. Released
    // first, the install could probe while the flag is still false and commit.
    recording_started.store(true);
    { auto released = std::move(*hold); }
    install.join();
    EXPECT_FALSE(m_gate.install_committed());
}

}
}
