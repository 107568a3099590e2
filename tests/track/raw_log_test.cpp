// The raw log: the receiver's bytes while recording, written by a thread of its own.
#include "track/raw_log.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "support/fakes.h"
#include "track/track_recorder.h"

namespace qv {
namespace {

// Files in memory, written from any thread.
class LockedDisk final : public RecoveryDisk, public TrackFiles {
public:
    // The first bytes become the whole file; each journal's appends take the same mutex because
    // the raw log writes from its own thread while the test reads.
    std::unique_ptr<Journal> CreateJournal(const std::string& path, std::string_view first) override {
        std::lock_guard lock(mutex);
        // `refuse` blocks every file, `refusedEnding` only paths with that ending, so a raw log
        // can fail while other files are still made.
        if (refuse || (!refusedEnding.empty() && path.ends_with(refusedEnding))) return nullptr;
        files[path] = std::string(first);
        struct LockedJournal final : Journal {
            LockedJournal(LockedDisk& d, std::string p) : disk(d), path(std::move(p)) {}
            bool Append(std::string_view bytes) override {
                std::lock_guard lock(disk.mutex);
                // Only `.nmea` appends fail when full, so a disk that fills mid-recording hits the
                // raw log alone.
                if (disk.full && path.ends_with(".nmea")) return false;
                disk.files[path] += bytes;
                // Counts successful appends, showing how many writes the queued pieces were joined
                // into.
                ++disk.appends;
                return true;
            }
            LockedDisk& disk;
            std::string path;
        };
        return std::make_unique<LockedJournal>(*this, path);
    }
    std::vector<std::string> List(const std::string&, std::string_view) override { return {}; }
    std::optional<std::string> ReadUnlessHeld(const std::string&) override { return std::nullopt; }
    bool Exists(const std::string& path) override {
        std::lock_guard lock(mutex);
        return files.count(path) > 0;
    }
    bool Remove(const std::string& path) override {
        std::lock_guard lock(mutex);
        return files.erase(path) > 0;
    }
    bool Rename(const std::string&, const std::string&) override { return false; }
    bool MakeFolder(const std::string&) override { return true; }
    bool WriteTrack(const std::string& path, std::string_view head, std::string_view tail) override {
        std::lock_guard lock(mutex);
        files[path] = std::string(head) + "\r\n" + std::string(tail) + "\r\n";
        return true;
    }
    bool WriteTemporary(const std::string& path, std::string_view head, std::string_view tail) override {
        return WriteTrack(path, head, tail);
    }
    std::string File(const std::string& path) {
        std::lock_guard lock(mutex);
        // Read under the lock; a path never made reads as empty.
        return files.count(path) ? files[path] : std::string();
    }
    std::mutex mutex;
    std::map<std::string, std::string> files;
    int appends = 0;
    bool refuse = false;
    std::string refusedEnding;  // files ending so cannot be made
    bool full = false;          // every append to a raw log fails
};

TEST(RawLog, BytesGoInLargeWritesInTheirOrderAndAllOfThemByTheClose) {
    LockedDisk disk;
    {
        RawLog log(disk, "C:\\Map\\Track.nmea", "# head\r\n");
        for (int i = 0; i < 100; ++i) log.Add("$GPRMC," + std::to_string(i) + "\r\n");
        // Flush hands what is queued to the writer thread; the appends counted below show the
        // hundred pieces arriving in one write, or two if the thread is slow.
        log.Flush();  // one write for the hundred (or, if the thread is slow, one with the last piece too)
        log.Add("$GPGGA,tail");  // written by the close
    }
    // The head comes first, then the pieces in the order added; `$GPGGA,tail` was never flushed
    // and arrives only through the destructor.
    std::string expected = "# head\r\n";
    for (int i = 0; i < 100; ++i) expected += "$GPRMC," + std::to_string(i) + "\r\n";
    EXPECT_EQ(disk.File("C:\\Map\\Track.nmea"), expected + "$GPGGA,tail");
    EXPECT_TRUE(disk.appends == 1 || disk.appends == 2) << "101 pieces in one or two writes: " << disk.appends;

    disk.refuse = true;
    // `refuse` is set, so the log's file cannot be made; the failure is reported through Failure()
    // rather than thrown.
    RawLog refused(disk, "C:\\Map\\Other.nmea", "# head\r\n");
    refused.Add("x");
    refused.Flush();
    // The writer thread reports asynchronously, so Failure() is polled up to 500 times every 2 ms,
    // about a second.
    for (int i = 0; i < 500 && refused.Failure().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(refused.Failure(), "") << "told, never thrown";
}

// A recorder keeping its raw log in C:\Map\, its recording started at 12:00:05.
struct RawLogFixture : ::testing::Test {
    LockedDisk disk;
    test::FakeClock clock;
    AppSettings settings;
    NoTrackMap map;
    // Declared after the members it is given, so they are built before the recorder.
    TrackRecorder recorder{settings, map, disk, clock};
    RawLogFixture() {
        // A recording started at this time is named Track_…_120005.
        clock.now = {2026, 12, 8, 12, 0, 5};
        settings.AppPath = "C:\\Map\\";
        settings.RawLog = true;
    }
};

// The bytes before recording are not kept; the first call while recording writes the carried
// fragment `$GPR` ahead of its bytes and asks the callback once for the header's text, and later
// calls use neither; the header also shows the filter's stored coordinates 114.05,22.5.
TEST_F(RawLogFixture, ARecordingKeepsWhatItReceivedFromWhereThePointFilterAndTheDecoderStood) {
    recorder.KeepSafe(disk, {"C:\\Map\\", "", ""}, [](const std::string&) {});
    recorder.TrackFilter(114.05, 22.5);
    bool recording = false;
    recorder.OnReceived("$GPRMC,before\r\n", "", [] { return std::string("x"); });  // not recording: not kept
    recorder.OnTrackSwitch(true, recording);
    recorder.OnReceived("MC,040000,A\r\n$GPGGA", "$GPR", [] { return std::string("high=12 fix=3"); });
    recorder.AppendTrackPoint(114.05, 22.5, 12);
    recorder.OnReceived(",1\r\n", "ignored once begun", [] { return std::string("not asked again"); });
    recorder.OnTrackSwitch(false, recording);
    EXPECT_EQ(disk.File("C:\\Map\\Track_20261208_120005.nmea"),
              "# Quorvane raw log: started 2026-12-08 12:00:05 filter 114.05,22.5 high=12 fix=3\r\n"
              "$GPRMC,040000,A\r\n$GPGGA,1\r\n");
    EXPECT_NE(disk.File("C:\\Map\\Track_20261208_120005.kml"), "") << "the track saved beside it";
}

// Each recording reports its raw log's trouble once, however many points follow: first a file that
// cannot be made, then one made whose appends all fail.
TEST_F(RawLogFixture, ALogThatCannotBeMadeOrWrittenIsSaidOnceARecording) {
    std::vector<std::string> troubles;
    recorder.KeepSafe(disk, {"C:\\Map\\", "", ""}, [](const std::string&) {},
                      [&](const std::string& t) { troubles.push_back(t); });
    bool recording = false;
    auto record = [&] {
        recorder.OnTrackSwitch(true, recording);
        for (int i = 0; i < 3; ++i) {
            recorder.OnReceived("$GPGGA,1\r\n", "", [] { return std::string(); });
            recorder.AppendTrackPoint(114.05 + i, 22.5, 12);
        }
        recorder.OnTrackSwitch(false, recording);
    };
    disk.refusedEnding = ".nmea";  // a read-only or full folder
    record();
    EXPECT_EQ(troubles, std::vector<std::string>{"原始 NMEA 记录无法写入：C:\\Map\\Track_20261208_120005.nmea"});
    // Made, then the disk fills: said too, once.
    disk.refusedEnding.clear();
    disk.full = true;
    // Minute 5 gives the second recording a file name of its own, 120505.
    clock.now.minute = 5;
    record();
    ASSERT_EQ(troubles.size(), 2u);
    EXPECT_EQ(troubles[1], "原始 NMEA 记录无法写入：C:\\Map\\Track_20261208_120505.nmea");
}

}  // namespace
}  // namespace qv
