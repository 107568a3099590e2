/*
 * Passes bytes from the caller's thread to a writer thread. Add collects into gathered_ without a
 * lock; Flush moves them into pending_ under mutex_ and wakes the writer. Run makes the journal
 * and appends each batch, keeping the first failure in failure_ for Failure to read. Close
 * flushes, sets closing_ and joins, and the writer empties pending_ before it returns.
 */
#include "track/raw_log.h"

namespace qv {

RawLog::RawLog(RecoveryDisk& disk, std::string path, std::string first) : path_(std::move(path)) {
    thread_ = std::thread([this, &disk, first = std::move(first)]() mutable { Run(disk, std::move(first)); });
}

RawLog::~RawLog() { Close(); }

void RawLog::Close() {
    // After a join the thread is no longer joinable, so the destructor's call after Close does
    // nothing.
    if (!thread_.joinable()) return;
    Flush();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void RawLog::Add(std::string_view bytes) { gathered_.append(bytes); }

void RawLog::Flush() {
    if (gathered_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        pending_.append(gathered_);
    }
    gathered_.clear();
    wake_.notify_one();
}

std::string RawLog::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void RawLog::Run(RecoveryDisk& disk, std::string first) {
    std::unique_ptr<RecoveryDisk::Journal> file = disk.CreateJournal(path_, first);
    if (!file) {
        std::lock_guard lock(mutex_);
        failure_ = "cannot create " + path_;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !pending_.empty(); });
        // Stops only once nothing is pending, so every batch handed over before closing is
        // written.
        if (pending_.empty() && closing_) return;
        std::string batch = std::move(pending_);
        pending_.clear();
        // The lock is not held during the disk write, so Flush never waits for the disk.
        lock.unlock();
        // A file that could not be made takes nothing; one that fails once is still tried with what comes next.
        bool written = file && file->Append(batch);
        lock.lock();
        // Only the first failure is kept.
        if (file && !written && failure_.empty()) {
            failure_ = file->Failure();
            if (failure_.empty()) failure_ = "cannot write " + path_;
        }
    }
}

}  // namespace qv
