/*
 * Keeps the warning points read from the driver's folders and the marks pressed, shared by the
 * window thread and the server's threads under mutex_. Look, each tick, lists the folders,
 * compares the listing with the last one, and on a change reads every listed file on a detached
 * thread into a new WarningSet, which a later Look takes up and hands to the Warner. OnFix feeds
 * each fix to the Warner and keeps the newest valid fix, which Mark copies into the pending marks
 * that TakeMarks drains. Changes of switch, set or status are published to the pages as JSON.
 */
#include "app/warning_control.h"

#include <algorithm>
#include <array>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/detached_thread.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "track/gpx_document.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, 6> kMarkKinds = {"标记", "景点", "加油", "危险", "测速", "停车"};
constexpr size_t kMostFiles = 200;
// Bounds pending_ between two TakeMarks calls: with 20 waiting, Mark refuses the next.
constexpr size_t kMostMarksWaiting = 20;

// What tells the folders' files apart from how they were: each one's path, size and time.
std::string Listing(const std::vector<std::string>& folders, std::vector<FolderFile>& files) {
    // Path, size and time of each file, so a file added, removed, resized or touched changes the
    // string.
    std::string seen;
    for (const std::string& folder : folders)
        for (FolderFile& f : ListFolderFiles(folder)) {
            // The break leaves only the inner loop, but with the check first each later folder
            // stops at once too, so at most kMostFiles files are kept over all folders.
            if (files.size() >= kMostFiles) break;
            seen += f.path + '\n' + std::to_string(f.size) + '\n' + std::to_string(f.modified) + '\n';
            files.push_back(std::move(f));
        }
    return seen;
}

}  // namespace

bool IsMarkKind(std::string_view kind) {
    return std::find(kMarkKinds.begin(), kMarkKinds.end(), kind) != kMarkKinds.end();
}

bool MarkWarns(std::string_view kind) { return kind == "危险" || kind == "测速"; }

std::string MarkTime(int64_t ms) {
    using namespace std::chrono;
    // floor rather than a cast, so a time before 1970 still lands on its own day.
    sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    year_month_day ymd(day);
    int32_t date = static_cast<int32_t>(ymd.year()) * 10000 + static_cast<int32_t>(static_cast<unsigned>(ymd.month())) * 100 +
                   static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
    // Worked: ms 90061500 is day 1970-01-02 (date 19700102) and 3661500 ms into it; the integer
    // division drops the 500 ms, giving second 3661.
    int64_t intoDay = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    return GpxTime(date, static_cast<double>(intoDay / 1000));
}

std::string MarkJson(const PlaceMark& mark) {
    // With replace, bytes in a kind that are not UTF-8 become U+FFFD instead of throwing.
    return nlohmann::json{{"at", mark.at}, {"lon", mark.lon}, {"lat", mark.lat}, {"kind", mark.kind}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AddToMarksFile(const std::string& path, const PlaceMark& mark, std::string_view time) {
    constexpr std::string_view kEnd = "</gpx>";
    std::string before = ReadWholeFile(path, kWarningFileMostBytes).value_or("");
    // The last closing tag is looked for and anything after it dropped; with none found, an empty
    // read included, the file is begun again with a header.
    size_t end = before.rfind(kEnd);
    if (end == std::string::npos)
        before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                 "<gpx version=\"1.1\" creator=\"Quorvane\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n";
    else
        before.resize(end);
    char place[96];
    std::snprintf(place, sizeof place, "<wpt lat=\"%.7f\" lon=\"%.7f\">", mark.lat, mark.lon);
    std::string line = std::string(place) + "<time>" + std::string(time) + "</time><name>" + XmlEscaped(mark.kind) +
                       "</name><type>" + XmlEscaped(mark.kind) + "</type></wpt>\r\n";
    return ReplaceFileWith(path, {before, line, kEnd, "\r\n"});
}

// A reading under way off the window thread, and its result; shared with the thread, which may outlive us.
struct WarningControl::Reading {
    std::mutex mutex;
    // busy is set before the thread starts and cleared as done is filled, so no second reading
    // starts while one is out.
    bool busy = false;
    std::shared_ptr<const WarningSet> done;
};

WarningControl::WarningControl(std::vector<std::string> folders, LiveFeed& feed, const SteadyClock& clock)
    : folders_(std::move(folders)), feed_(feed), clock_(clock), reading_(std::make_shared<Reading>()),
      set_(std::make_shared<WarningSet>()), warner_(std::make_unique<Warner>(set_)) {}

void WarningControl::SetEnabled(bool on) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = on;
        status_ = {};
    }
    // Publish takes mutex_ itself, so it is called only once the lock above is let go; likewise in
    // OnFix.
    Publish();
}

bool WarningControl::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool WarningControl::Look() {
    {
        // reading_->mutex is taken before mutex_ here and never the other way round, so the two
        // cannot wait on each other.
        std::lock_guard lock(reading_->mutex);
        if (reading_->done) {
            std::shared_ptr<const WarningSet> set = std::move(reading_->done);
            {
                std::lock_guard own(mutex_);
                set_ = set;
                warner_->SetPoints(set);
                status_ = {};
            }
            Publish();
            return true;
        }
        if (reading_->busy) return false;
    }
    uint64_t now = clock_.NowMs();
    // listedMs_ is set before the listing, so even a slow listing waits kLookEveryMs before the
    // next.
    if (listedMs_ && now - *listedMs_ < kLookEveryMs) return false;
    listedMs_ = now;
    std::vector<FolderFile> files;
    std::string seen = Listing(folders_, files);
    if (seen == seen_) return false;
    seen_ = seen;
    {
        std::lock_guard lock(reading_->mutex);
        reading_->busy = true;
    }
    std::shared_ptr<Reading> reading = reading_;
    bool started = StartDetached([reading, files] {
        auto set = std::make_shared<WarningSet>();
        for (const FolderFile& f : files) {
            std::optional<std::string> bytes =
                f.size <= kWarningFileMostBytes ? ReadWholeFile(f.path, kWarningFileMostBytes) : std::nullopt;
            if (bytes) {
                set->Add(f.name, ReadWarningFile(*bytes));
            } else {
                WarningFileRead none;
                none.problems.push_back(f.size > kWarningFileMostBytes
                                            ? text::Fill(text::kWarnTooLarge, std::to_string(kWarningFileMostBytes >> 20))
                                            : std::string(text::kWarnCannotOpen));
                set->Add(f.name, std::move(none));
            }
        }
        std::lock_guard lock(reading->mutex);
        reading->done = std::move(set);
        reading->busy = false;
    });
    if (!started) {
        std::lock_guard lock(reading_->mutex);
        reading_->busy = false;
        seen_.clear();  // tried again at the next listing
    }
    return false;
}

void WarningControl::LookSoon() {
    listedMs_.reset();
}

std::vector<WarningAlert> WarningControl::OnFix(const RouteFix& fix, int64_t utcMs) {
    std::vector<WarningAlert> alerts;
    {
        std::lock_guard lock(mutex_);
        // The newest fix is kept even with warnings off, so marks still work; an invalid fix
        // leaves the last valid one.
        if (fix.valid) newest_ = PlaceMark{utcMs, fix.lat, fix.lon, {}};
        if (!enabled_) return alerts;
        alerts = warner_->OnFix(fix);
        status_ = warner_->Status();
    }
    Publish();
    return alerts;
}

std::vector<WarningFileSummary> WarningControl::Files() const {
    std::lock_guard lock(mutex_);
    return set_->files();
}

std::vector<PlaceMark> WarningControl::TakeMarks() {
    std::lock_guard lock(mutex_);
    std::vector<PlaceMark> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

std::string WarningControl::PointsIn(double west, double south, double east, double north) const {
    std::lock_guard lock(mutex_);
    return enabled_ ? WarningPointsJson(*set_, west, south, east, north) : "[]";
}

std::string WarningControl::Mark(std::string_view kind) {
    std::lock_guard lock(mutex_);
    // Checks run in this order and lastMarkMs_ moves only when all pass, so a refused press does
    // not restart the wait.
    if (!IsMarkKind(kind)) return "unknown kind";
    uint64_t now = clock_.NowMs();
    // anyMark_ lets the first press through whatever the clock reads: at 500 ms, 500 - 0 < 1000
    // would refuse it.
    if (anyMark_ && now - lastMarkMs_ < kMarkEveryMs) return "too soon";
    if (!newest_) return "no fix";
    if (pending_.size() >= kMostMarksWaiting) return "too many";
    anyMark_ = true;
    lastMarkMs_ = now;
    PlaceMark m = *newest_;
    m.kind = std::string(kind);
    pending_.push_back(m);
    // An empty string is success; the others are reasons handed back.
    return {};
}

void WarningControl::Publish() {
    std::string json;
    {
        std::lock_guard lock(mutex_);
        json = WarningStatusJson(enabled_, *set_, status_);
    }
    feed_.PublishWarnings(std::move(json));
}

}  // namespace qv
