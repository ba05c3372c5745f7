/*
 * Stands in for the system's window list with windows, a readability flag and call counters that
 * the test controls, all behind one mutex.
 */
#pragma once

#include <mutex>

#include "platform/window_list.h"

namespace mervalo::test {

class FakeWindowList final : public platform::WindowList {
public:
    bool titles_readable() override
    {
        std::lock_guard lock(m_mutex);
        return m_readable;
    }
    // Owners come back as set, whether asked for or not.
    std::vector<platform::WindowInfo> visible_windows(platform::WindowOwners) override
    {
        // The readability flag is not consulted here: windows come back with their titles even
        // when `titles_readable` says false.
        std::lock_guard lock(m_mutex);
        ++m_listings;
        return m_windows;
    }

    void stop_following() override
    {
        std::lock_guard lock(m_mutex);
        // Only counted; windows can still be listed afterwards.
        ++m_stops;
    }

    void set_windows(std::vector<platform::WindowInfo> windows)
    {
        std::lock_guard lock(m_mutex);
        m_windows = std::move(windows);
    }
    // Titles owned by no application in particular.
    void set_titles(std::vector<std::string> const& titles)
    {
        // Built without the lock because `set_windows` takes it, and locking the mutex twice on
        // one thread would deadlock. The previous windows are replaced, not added to.
        std::vector<platform::WindowInfo> windows;
        for (auto const& title : titles)
            windows.push_back({ title, {} });
        set_windows(std::move(windows));
    }
    void set_readable(bool readable)
    {
        std::lock_guard lock(m_mutex);
        m_readable = readable;
    }
    int listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }
    int stops() const
    {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<platform::WindowInfo> m_windows; // Guarded by m_mutex.
    // Titles count as readable until a test says otherwise.
    bool m_readable { true };                    // Guarded by m_mutex.
    int m_listings { 0 };                        // Guarded by m_mutex.
    int m_stops { 0 };                           // Guarded by m_mutex.
};

}
