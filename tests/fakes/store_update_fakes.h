/*
 * Fakes for testing store updates without a real store. `FakeStoreBackend` is set up through its
 * public fields before the code under test runs, and `calls()` afterwards gives a copy of its log.
 * Only that log is under the mutex, so the answer fields must not be changed while another thread
 * uses the store. `FakeInstallMarkerStore` keeps the marker in a plain field that a test can also
 * set or read directly.
 */
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store_update/install_marker.h"
#include "store_update/store_backend.h"

namespace mervalo::test {

// A store whose answers the test sets. `during_operation` runs inside a download or install,
// with its progress callback and cancel flag, before the set answer is returned.
class FakeStoreBackend final : public store_update::StoreBackend {
public:
    using Operation = std::function<void(store_update::ProgressCallback const&, store_update::CancelFlag const&)>;

    // The limit and the window default to zero, so a call that takes neither can be logged by its
    // name alone.
    struct Call {
        std::string name;
        std::chrono::seconds limit {};
        std::uint64_t parent_window = 0;
    };

    store_update::StoreResult<store_update::UpdateOffer> check_for_updates() override;
    store_update::StoreResult<bool> can_install_silently() override;
    store_update::StoreResult<store_update::StoreOperationAnswer> download(
        store_update::ProgressCallback, store_update::CancelFlag, std::chrono::seconds limit) override;
    store_update::StoreResult<store_update::StoreOperationAnswer> install_silently(
        store_update::ProgressCallback, store_update::CancelFlag, std::chrono::seconds limit) override;
    store_update::StoreResult<store_update::StoreOperationAnswer> install_with_store_ui(
        std::uint64_t parent_window, store_update::ProgressCallback, store_update::CancelFlag, std::chrono::seconds limit) override;
    store_update::StoreResult<bool> install_queue_busy() override;

    // Controls.
    store_update::StoreResult<store_update::UpdateOffer> offer = store_update::UpdateOffer { 1, false, "2.0.0" };
    store_update::StoreResult<bool> silent = true;
    store_update::StoreResult<store_update::StoreOperationAnswer> download_answer = store_update::StoreOperationResult {};
    store_update::StoreResult<store_update::StoreOperationAnswer> install_answer = store_update::StoreOperationResult {};
    Operation during_operation;
    // Answered in turn; not busy once they run out.
    std::deque<store_update::StoreResult<bool>> queue_busy_answers;

    // Observations.
    std::vector<Call> calls() const;

private:
    // Takes the log entry and the set answer as arguments, since the download and the two installs
    // share their callback, cancel flag and result type.
    store_update::StoreResult<store_update::StoreOperationAnswer> operate(Call, store_update::ProgressCallback const&,
        store_update::CancelFlag const&, store_update::StoreResult<store_update::StoreOperationAnswer> const&);

    // Mutable so that the const `calls()` can lock it.
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls; // Guarded by m_mutex.
};

// An unset `text` means no marker, which differs from an empty one: after `save("")`, `get()`
// gives an empty string, and after `clear()` it gives none. There is no lock, so threads must not
// share it unguarded.
class FakeInstallMarkerStore final : public store_update::InstallMarkerStore {
public:
    std::optional<std::string> get() override { return text; }
    void save(std::string_view value) override { text = std::string(value); }
    void clear() override { text.reset(); }

    std::optional<std::string> text;
};

}
