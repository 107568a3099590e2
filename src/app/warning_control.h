#pragma once
// The warning points of the driver's files, and the marks pressed. The folders are looked at every 2 s and read
// again off the window thread when a file there changes; each fix is looked up on the window thread; the pages
// are told what is ahead and ask for the points in their view on the server's threads.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/live_feed.h"
#include "web/warning_desk.h"

namespace qv {

// A mark as pressed: the newest fix's time and place at that moment, and its kind.
struct PlaceMark {
    int64_t at = 0;  // ms since 1970 (UTC), the fix's own
    double lat = 0, lon = 0;
    std::string kind;
};

// The kinds a mark may be; "标记" is the button's own.
bool IsMarkKind(std::string_view kind);
// A mark of this kind is a warning point from then on.
bool MarkWarns(std::string_view kind);
// The mark's time as GPX writes it ("2026-12-14T08:00:00Z", to the second).
std::string MarkTime(int64_t ms);
// {"at", "lon", "lat", "kind"}, as the pages get it.
std::string MarkJson(const PlaceMark& mark);
// The mark as a <wpt> at the end of a GPX file of marks, made when it is not there; the file is replaced whole
// (a reader never sees half of it). False when it could not be written.
bool AddToMarksFile(const std::string& path, const PlaceMark& mark, std::string_view time);

class WarningControl final : public WarningDesk {
public:
    // `folders` end in a separator; the first is where marks that warn are kept ("我的标记.gpx").
    WarningControl(std::vector<std::string> folders, LiveFeed& feed, const SteadyClock& clock);

    void SetEnabled(bool on);
    bool enabled() const;
    // Each tick, on the window thread: one finished reading is taken up; every kLookEveryMs (or at once after
    // LookSoon) the folders are listed and a change starts a reading. True when the points changed.
    bool Look();
    // A file of the folders written by this program: the next Look lists them.
    void LookSoon();
    // Each valid or invalid fix, on the window thread; `utcMs` is the fix's own time (0 when it has none).
    std::vector<WarningAlert> OnFix(const RouteFix& fix, int64_t utcMs);
    std::vector<WarningFileSummary> Files() const;
    // The marks pressed and not yet written, oldest first.
    std::vector<PlaceMark> TakeMarks();

    // WarningDesk, on the server's threads (and the hotkey's, on the window thread).
    std::string PointsIn(double west, double south, double east, double north) const override;
    std::string Mark(std::string_view kind) override;

    static constexpr uint64_t kMarkEveryMs = 1000;
    // A folder on a slow disk or share is listed on the window thread: not at every fix.
    static constexpr uint64_t kLookEveryMs = 2000;

private:
    struct Reading;
    void Publish();

    std::vector<std::string> folders_;
    LiveFeed& feed_;
    const SteadyClock& clock_;
    std::shared_ptr<Reading> reading_;
    std::string seen_;  // the folders' files, sizes and times as last read
    std::optional<uint64_t> listedMs_;  // when they were last listed; none: at the next Look

    mutable std::mutex mutex_;  // the set, the switch, the newest fix and the marks: the server's threads read them
    bool enabled_ = true;
    std::shared_ptr<const WarningSet> set_;
    std::unique_ptr<Warner> warner_;
    WarnStatus status_;
    std::optional<PlaceMark> newest_;  // the newest valid fix, as a mark would keep it
    std::deque<PlaceMark> pending_;
    uint64_t lastMarkMs_ = 0;
    bool anyMark_ = false;
};

}  // namespace qv
