/*
 * Checks how program names are read from a process folder, using made-up folders in a temporary
 * directory and once the real one. The table test covers choosing a name from exe, comm and
 * cmdline; the next one changes a single folder between listings, and there one ProcProcessList
 * must be kept throughout, since what it remembers from earlier listings is under test. The last
 * two cover the default folder and a missing one.
 */
#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/proc_process_list.h"
#include "support/temp_dir.h"

namespace mervalo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

// A process folder as the kernel shows it. Tests run as root, who may read every `exe`; an
// `exe` that is a plain file makes reading it fail as it does for another user's process.
constexpr std::string_view kUnreadable = "<unreadable>";

// An empty optional means that the file does not exist, which differs from an empty file. As in
// the kernel's own files, comm ends in a newline and each cmdline argument in a NUL byte.
struct FakeProcess {
    std::string_view why;
    std::string_view pid;
    std::optional<std::string_view> exe; // link target, or kUnreadable
    std::optional<std::string_view> comm;
    std::optional<std::string_view> cmdline;
};

void write_file(fs::path const& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ProcProcessList, NamesFromExeElseComm)
{
    using namespace std::string_view_literals;
    // The kernel cuts comm to 15 bytes, so a 15-byte comm may be incomplete and needs the command
    // line to settle it: "zoommeeting.exe" becomes "zoommeeting.exe-updater" for 105 but is
    // dropped for 106 and 107. The sv suffix keeps the NUL bytes inside the literals, which a
    // plain literal would end at.
    FakeProcess const processes[] = {
        { "program path", "100", "/opt/zoom/zoom", "zoom\n", std::nullopt },
        { "replaced program", "101", "/usr/lib/firefox-esr/firefox-esr (deleted)", std::nullopt, std::nullopt },
        { "another user's process: comm", "102", kUnreadable, "cpthost\n", std::nullopt },
        { "a comm shorter than 15 bytes is whole", "103", kUnreadable, "chrome\n", std::nullopt },
        { "a 15-byte comm that is the whole name", "104", kUnreadable, "microsoft teams\n", "/opt/teams/microsoft teams\0--quiet\0"sv },
        { "a 15-byte comm cut from a longer name", "105", kUnreadable, "zoommeeting.exe\n", "/tmp/zoommeeting.exe-updater\0"sv },
        { "a 15-byte comm that nothing confirms is left out", "106", kUnreadable, "zoommeeting.exe\n", ""sv },
        { "a 15-byte comm that the command line contradicts is left out", "107", kUnreadable, "zoommeeting.exe\n", "/bin/sh\0-c\0"sv },
        { "nothing readable", "108", kUnreadable, std::nullopt, std::nullopt },
        { "kernel thread: no program at all", "109", std::nullopt, "kworker/0:1\n", std::nullopt },
    };
    test::TempDir proc;
    // Entries that are not process numbers, one folder and one file, must be passed over.
    fs::create_directory(proc / "self");
    write_file(proc / "uptime", "1 1\n");
    for (auto const& process : processes) {
        auto const dir = proc / std::string(process.pid);
        fs::create_directory(dir);
        // An absent exe is not equal to kUnreadable, so the kernel thread gets neither a file nor
        // a link. The link targets need not exist, since only their text matters.
        if (process.exe == kUnreadable)
            write_file(dir / "exe", "");
        else if (process.exe)
            fs::create_symlink(std::string(*process.exe), dir / "exe");
        if (process.comm)
            write_file(dir / "comm", *process.comm);
        if (process.cmdline)
            write_file(dir / "cmdline", *process.cmdline);
    }

    ProcProcessList list(proc.path());
    // Processes 100 to 105 give one name each and 106 to 109 give none. The " (deleted)" that
    // marks a replaced program is not part of the name.
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "zoom", "firefox-esr", "cpthost", "chrome", "microsoft teams", "zoommeeting.exe-updater" }));
}

// Removes the old link first because create_symlink fails on an existing path. The folder itself
// stays the same, which is how exec() looks from outside: same process, new program.
void point_exe(fs::path const& dir, std::string_view program)
{
    fs::remove(dir / "exe");
    fs::create_symlink(std::string(program), dir / "exe");
}

// A launcher's exec() shows in the listings right after a process starts; after that its
// program is not read again, until its pid belongs to a new process (a new folder).
TEST(ProcProcessList, ReadsAProgramWhileItsProcessIsNewAndAgainWhenItsPidIsReused)
{
    test::TempDir proc;
    auto const dir = proc / "200";
    fs::create_directory(dir);
    point_exe(dir, "/usr/bin/bash");
    ProcProcessList list(proc.path());
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "bash" }));

    point_exe(dir, "/opt/zoom/zoom");
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "zoom" })) << "the launcher became the program";
    // This listing finds the same program as the one before, after which the process counts as
    // settled and the change to less goes unnoticed.
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "zoom" }));
    point_exe(dir, "/usr/bin/less");
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "zoom" })) << "a settled process is not read again";

    // The new folder is built while the old one still exists, so the two cannot share an inode
    // number; deleting first could let the file system hand out the same one again.
    auto const reused = proc / "200.new";
    fs::create_directory(reused);
    point_exe(reused, "/usr/bin/teams");
    fs::remove_all(dir);
    fs::rename(reused, dir);
    EXPECT_THAT(list.process_names(), UnorderedElementsAreArray({ "teams" })) << "a new process under the same pid";

    // A process that has gone must leave the result too, even though its name was remembered.
    fs::remove_all(dir);
    EXPECT_TRUE(list.process_names().empty());
}

TEST(ProcProcessList, ReadsTheRealProcessTable)
{
    // Without an argument the real process table is read, and the test program must find itself
    // there under its own file name.
    ProcProcessList list;
    auto const names = list.process_names();
    EXPECT_NE(std::ranges::find(names, "test_detection"), names.end());
}

TEST(ProcProcessList, MissingProcFolderGivesNothing)
{
    test::TempDir dir;
    ProcProcessList list(dir / "missing");
    EXPECT_TRUE(list.process_names().empty());
}

}
}
