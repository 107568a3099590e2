#include "gps/port_list.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/detached_thread.h"
#include "base/timing.h"

namespace qv {

namespace {
uint64_t NowMs() { return SystemSteadyClock().NowMs(); }
}  // namespace

// Shared with the listing's thread, which may outlive the list (a driver that never answers).
struct PortList::Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool running = false;
    uint64_t startedAt = 0;
    uint64_t begun = 0, ended = 0;      // listings begun and ended so far: each ends in the order begun
    std::optional<PortsPresent> fresh;  // made, not yet taken by Fresh
    PortsPresent last;
    std::vector<Ended> log;
};

PortList::PortList(Lister lister) : lister_(std::move(lister)), shared_(std::make_shared<Shared>()) {}

PortList::~PortList() = default;

void PortList::BeginLocked() {
    if (shared_->running) return;
    shared_->running = true;
    shared_->startedAt = NowMs();
    ++shared_->begun;
    bool started = StartDetached([shared = shared_, lister = lister_] {
        PortsPresent present;
        try {
            present = lister();
        } catch (...) {  // nothing listed is an empty list, never an exception out of a thread
        }
        std::lock_guard lock(shared->mutex);
        shared->running = false;
        ++shared->ended;
        shared->last = present;
        shared->log.push_back({present, NowMs() - shared->startedAt});
        shared->fresh = std::move(present);
        shared->done.notify_all();
    });
    if (!started) {  // no thread to be had: an empty list, said as ended
        shared_->running = false;
        ++shared_->ended;
        shared_->log.push_back({shared_->last, 0});
        shared_->fresh = shared_->last;
    }
}

std::optional<PortsPresent> PortList::Fresh(uint64_t waitMs) {
    std::unique_lock lock(shared_->mutex);
    // Only a listing begun here is waited for: one already slow is asked after again, at once.
    if (!shared_->fresh && !shared_->running) {
        BeginLocked();
        shared_->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return shared_->fresh.has_value(); });
    }
    return std::exchange(shared_->fresh, std::nullopt);
}

PortsPresent PortList::Current(uint64_t waitMs) {
    std::unique_lock lock(shared_->mutex);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // One under way began before this call: it may miss a port plugged in just now, so the one after it counts.
    const uint64_t wanted = shared_->begun + 1;
    BeginLocked();
    while (shared_->ended < wanted) {
        if (shared_->done.wait_until(lock, until) == std::cv_status::timeout) break;
        if (shared_->ended < wanted) BeginLocked();  // the one under way ended: the wanted one begins
    }
    return shared_->last;
}

std::vector<PortList::Ended> PortList::TakeEnded() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->log, {});
}

std::optional<uint64_t> PortList::RunningForMs() const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->running) return std::nullopt;
    return NowMs() - shared_->startedAt;
}

}  // namespace qv
