/*
 * Bundles the fakes, the detection state and a context that connects them, so that a test changes
 * the world through setters and a pass sees it through the context. Settings, sample count and
 * reveal count share one mutex, since passes may run on the detection thread while a test thread
 * changes or reads them.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "detection/detection_pass.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_process_list.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_window_list.h"

namespace mervalo::detection {

// Everything a detection pass talks to, faked, with the controls the scenarios use.
class DetectionWorld {
public:
    // The callbacks capture this, so the object must stay where it was built; its mutex member
    // already rules out copying and moving.
    DetectionWorld()
        : m_context {
            .clock = clock,
            .processes = processes,
            .windows = windows,
            .shell = shell,
            .read_setting = [this](std::string_view key) { return setting(key); },
            .active_recording_samples = [this] { return recording_samples(); },
            .reveal_main_window = [this] { note_reveal(); },
        }
    {
    }

    DetectionContext const& context() const { return m_context; }

    // Stored under "detection." plus the platform key, the name a pass asks for. Without a call
    // here the setting is absent, and detections come out with mode ask.
    void set_mode(MeetingPlatform platform, std::string mode)
    {
        std::lock_guard lock(m_mutex);
        m_settings.insert_or_assign(fmt::format("detection.{}", platform_key(platform)), std::move(mode));
    }
    void set_recording_samples(std::optional<std::uint64_t> samples)
    {
        std::lock_guard lock(m_mutex);
        m_samples = samples;
    }
    int reveals() const
    {
        std::lock_guard lock(m_mutex);
        return m_reveals;
    }

    test::FakeClock clock;
    test::FakeProcessList processes;
    test::FakeWindowList windows;
    test::FakeShell shell;
    DetectionState state;

private:
    // Returns a copy, because a reference into the map could be overwritten by set_mode once the
    // lock is released.
    std::optional<std::string> setting(std::string_view key) const
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_settings.find(std::string(key));
        return found == m_settings.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::uint64_t> recording_samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    void note_reveal()
    {
        std::lock_guard lock(m_mutex);
        ++m_reveals;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_settings; // Guarded by m_mutex.
    std::optional<std::uint64_t> m_samples;        // Guarded by m_mutex.
    int m_reveals { 0 };                           // Guarded by m_mutex.
    // Declared last, so that everything it is built from exists before it.
    DetectionContext m_context;
};

}
