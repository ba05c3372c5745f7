/*
 * Answers process listings with names set by the test, and can run a callback in the middle of
 * each one to imitate changes that happen while the system is listing.
 */
#pragma once

#include <functional>
#include <mutex>

#include "platform/process_list.h"

namespace mervalo::test {

class FakeProcessList final : public platform::ProcessList {
public:
    std::vector<std::string> process_names() override
    {
        std::function<void()> during_listing;
        {
            std::lock_guard lock(m_mutex);
            ++m_listings;
            // Copied so that it can run without the lock. The callback may then call `set_names`
            // or `listings` on this object, which would deadlock on the non-recursive mutex
            // otherwise.
            during_listing = m_during_listing;
        }
        if (during_listing)
            during_listing();
        // Names are read only after the callback, so whatever it set shows up in this same
        // listing.
        std::lock_guard lock(m_mutex);
        return m_names;
    }

    void set_names(std::vector<std::string> names)
    {
        std::lock_guard lock(m_mutex);
        m_names = std::move(names);
    }
    // Runs inside every listing, as a slow system would let other threads run.
    void set_during_listing(std::function<void()> action)
    {
        std::lock_guard lock(m_mutex);
        m_during_listing = std::move(action);
    }
    // Counts listings as they start, so one whose callback is still running is included.
    int listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names; // Guarded by m_mutex.
    int m_listings { 0 };             // Guarded by m_mutex.
    std::function<void()> m_during_listing; // Guarded by m_mutex.
};

}
