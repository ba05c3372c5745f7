#include <fstream>
#include <initializer_list>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/painting.h"
#include "support/temp_dir.h"

namespace mervalo::shell {
namespace {

// Only a render node means a graphics processor that WebKit's compositing can use: a display
// controller's card node alone ("card0", as a virtual machine's display has) does not.
TEST(Painting, OnlyARenderNodeCountsAsAGraphicsProcessor)
{
    struct Case {
        std::string_view why;
        std::initializer_list<char const*> nodes;
        bool render_node;
    };
    Case const cases[] = {
        { "a graphics processor", { "card0", "renderD128" }, true },
        { "a second one only", { "renderD129" }, true },
        { "a display controller alone", { "card0" }, false },
        { "an empty folder", {}, false },
    };
    for (auto const& [why, nodes, render_node] : cases) {
        SCOPED_TRACE(why);
        test::TempDir dri;
        for (auto const* node : nodes)
            std::ofstream(dri / node).put('\0');
        EXPECT_EQ(has_render_node(dri.path()), render_node);
    }
    test::TempDir parent;
    EXPECT_FALSE(has_render_node(parent / "dri")) << "a machine without the folder has no graphics processor";
}

}
}
