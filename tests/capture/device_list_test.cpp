// Which device a stored choice names: devices are chosen by the audio system's unique name; a
// choice stored when they were chosen by what they are shown as still finds its device, unless
// that name is shared.

#include <gtest/gtest.h>

#include "platform/audio_backend.h"

namespace mervalo::platform {
namespace {

DeviceList const kDevices {
    .devices = { { "usb_one", "USB Microphone" }, { "usb_two", "USB Microphone" }, { "builtin", "Built-in" }, { "Built-in", "Headset" } },
    .default_id = "usb_two",
};

struct ChoiceCase {
    char const* why;
    char const* choice;
    char const* found; // nullptr: none
};

ChoiceCase const kChoices[] = {
    { "a unique name", "usb_one", "usb_one" },
    { "the other of two that are shown alike", "usb_two", "usb_two" },
    { "a name shown by two devices names neither", "USB Microphone", nullptr },
    { "a name shown by one device, stored before", "Headset", "Built-in" },
    { "a unique name wins over a device shown by that text", "Built-in", "Built-in" },
    { "no such device", "usb_three", nullptr },
};

TEST(DeviceListTest, AChoiceNamesItsDeviceByUniqueNameFirst)
{
    for (auto const& row : kChoices) {
        SCOPED_TRACE(row.why);
        auto const* device = kDevices.find(row.choice);
        if (row.found == nullptr) {
            EXPECT_EQ(device, nullptr);
        } else {
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->id, row.found);
        }
    }
}

}
}
