#include <gtest/gtest.h>

#include "http/upload_buffer.h"

namespace mervalo::http {
namespace {

TEST(UploadBufferPath, OnlyPlainIdsNameABuffer)
{
    struct Case {
        std::string_view why;
        std::string id;
        bool accepted;
    };
    Case const cases[] = {
        { "a uuid", "0b7e52c4-5d0f-4a8e-9a43-1f6f2a0d9b11", true },
        { "80 allowed characters", std::string(79, 'a') + "_", true },
        { "81 characters", std::string(81, 'a'), false },
        { "empty", "", false },
        { "a dot", "a.b", false },
        { "parent folder", "..", false },
        { "a slash", "a/b", false },
        { "a non-ASCII letter", "ש", false },
        { "a space", "a b", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const path = upload_buffer_path("/data", c.id);
        EXPECT_EQ(path.has_value(), c.accepted);
        if (path)
            EXPECT_EQ(*path, std::filesystem::path("/data/http_upload_buffers") / c.id);
        else
            EXPECT_EQ(path.error(), AppError::internal("invalid buffer id"));
    }
}

}
}
