/*
 * Takes an update package through its life on disk: created beside the program, filled in pieces,
 * finished, then renamed over it. Each fixture starts with an old build in a fresh folder, so
 * tests can tell an untouched program from a replaced one. Folder listings, sorted for comparison,
 * show whether a staged file was left behind.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "update/staged_package.h"

namespace mervalo::update {
namespace {

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::vector<std::string> folder_entries(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

class StagedPackageTest : public ::testing::Test {
protected:
    // The old program must exist before each test, since several of them check that its contents
    // survive.
    void SetUp() override { std::ofstream(m_target.program(), std::ios::binary) << "old build"; }

    test::TempDir m_folder;
    InstallTarget m_target { m_folder.path(), "mervalo" };
};

TEST_F(StagedPackageTest, InstallsOverTheProgramAsARunnableFile)
{
    auto staged = StagedPackage::create(m_target);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->append(bytes("new ")));
    ASSERT_TRUE(staged->append(bytes("build")));
    ASSERT_TRUE(staged->finish());
    // The two appends of 4 and 5 bytes add up to 9.
    EXPECT_EQ(staged->size(), 9u);
    // Staged beside the program, which stays as it was until the rename.
    EXPECT_EQ(staged->path().parent_path(), m_folder.path());
    EXPECT_EQ(read_file(m_target.program()), "old build");

    // Installing consumes the package, hence the move; the staged object is not used again.
    ASSERT_TRUE(std::move(*staged).install_over(m_target));
    EXPECT_EQ(read_file(m_target.program()), "new build");
    struct stat info {};
    ASSERT_EQ(::stat(m_target.program().c_str(), &info), 0);
    // The mask leaves only the permission bits. 0755 lets the owner write and everyone read and
    // run the new program.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(folder_entries(m_folder.path()), std::vector<std::string> { "mervalo" });
}

TEST_F(StagedPackageTest, ADroppedPackageLeavesNothingBehind)
{
    {
        auto staged = StagedPackage::create(m_target);
        ASSERT_TRUE(staged);
        // The package goes out of scope unfinished, so its destructor alone has to remove the
        // partial file.
        ASSERT_TRUE(staged->append(bytes("half a")));
    }
    EXPECT_EQ(folder_entries(m_folder.path()), std::vector<std::string> { "mervalo" });
    EXPECT_EQ(read_file(m_target.program()), "old build");
}

TEST_F(StagedPackageTest, RemovesWhatAnInterruptedUpdateLeft)
{
    // Named after the program, as a leftover staged file is; the unrelated notes file proves that
    // the cleanup goes by name and does not empty the folder.
    std::ofstream(m_folder / ".mervalo.update-a1b2c3") << "torn";
    std::ofstream(m_folder / "notes.txt") << "kept";
    auto const staged = StagedPackage::create(m_target);
    ASSERT_TRUE(staged);
    EXPECT_FALSE(std::filesystem::exists(m_folder / ".mervalo.update-a1b2c3"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "notes.txt"));
}

TEST_F(StagedPackageTest, AMissingInstallFolderFailsAsStorage)
{
    // The folder is never made, so staging must report the failure and not create it or throw.
    auto const staged = StagedPackage::create({ m_folder / "absent", "mervalo" });
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind(), ErrorKind::Storage);
}

}
}
