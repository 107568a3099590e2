#pragma once
// The receiver's bytes while a track is recorded, kept as received in "<track>.nmea" for replay and for finding
// out what went wrong. Gathered on the window thread, written in large appends by a thread of its own, each
// made durable there: the window thread never waits for the disk.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "track/track_recovery.h"

namespace qv {

class RawLog {
public:
    // The file is made (holding `first`) and written on the log's own thread.
    RawLog(RecoveryDisk& disk, std::string path, std::string first);
    // Writes what is gathered, then lets the file go.
    ~RawLog();
    // The same, now: Failure() then tells of the last write too.
    void Close();
    RawLog(const RawLog&) = delete;
    RawLog& operator=(const RawLog&) = delete;

    // Gathers bytes; nothing is written until Flush.
    void Add(std::string_view bytes);
    // Hands what is gathered to the writing thread.
    void Flush();
    const std::string& path() const { return path_; }
    size_t gathered() const { return gathered_.size(); }
    // Why the file could not be made or written, once something failed; empty while all is well.
    std::string Failure() const;

private:
    void Run(RecoveryDisk& disk, std::string first);

    std::string path_;
    std::string gathered_;  // the window thread's
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;  // handed over, not yet written
    bool closing_ = false;
    std::string failure_;
    std::thread thread_;
};

}  // namespace qv
