#include <gtest/gtest.h>

#include "structure/include_layers.h"

namespace mervalo::test {
namespace {

std::string listed(LayerReport const& report)
{
    std::string text;
    for (auto const& upward : report.upward)
        text += upward.file + " includes " + upward.included + " from a higher floor\n";
    for (auto const& file : report.unplaced)
        text += file + " is in a folder on no floor\n";
    return text;
}

TEST(IncludeLayers, TheCoreIncludesOnlyItsOwnFloorAndTheOnesBelow)
{
    std::filesystem::path const source = MERVALO_SOURCE_DIR;
    auto const report = check_layers(read_floors(source / "src/layers.json"), source / "src");
    EXPECT_TRUE(report.upward.empty() && report.unplaced.empty()) << listed(report);
}

// A small tree with one of each: an include up a floor, a header reaching a port's Linux side
// past the port, and a folder that no floor holds; beside them includes that are fine (down, on
// the same floor, of a generated header, in a comment, and a sub-folder's own floor above its
// parent's).
TEST(IncludeLayers, FindsIncludesThatReachUpAndFilesOnNoFloor)
{
    std::filesystem::path const tree = MERVALO_TEST_FIXTURES "/layers";
    auto const report = check_layers(read_floors(tree / "layers.json"), tree / "src");

    std::vector<UpwardInclude> const upward = {
        { "base/text.cpp", "store/rows.h" },
        { "store/rows.h", "ports/linux/clock.h" },
    };
    EXPECT_EQ(report.upward, upward) << listed(report);
    EXPECT_EQ(report.unplaced, std::vector<std::string> { "loose/orphan.cpp" });
}

}
}
