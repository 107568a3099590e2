#pragma once
// The recorded track as GPX 1.1, beside its KML: each point with what the receiver said of it (time in UTC,
// height, fix, satellites, HDOP, and speed and course in Garmin's TrackPointExtension v2, which GPXSee and
// Garmin's tools read), a new segment after each loss of fix.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track/drive_figures.h"

namespace qv {

struct GpxPoint {
    double latitude = 0;   // WGS-84 degrees, as the receiver gave them
    double longitude = 0;
    std::optional<double> elevation;  // metres, the GGA's
    int32_t utcDate = 0;              // yyyymmdd; 0: no <time>
    double utcSeconds = -1;           // into that UTC day
    int32_t fixMode = 0;              // 2 or 3; 0: no <fix>
    int32_t satellites = -1;          // -1: no <sat>
    double hdop = -1;                 // -1: no <hdop>
    std::optional<double> speed;      // m/s
    std::optional<double> course;     // degrees clockwise from north, 0 to below 360
};

// "2026-12-08T04:00:00Z" (with the fraction the receiver gave, "…:00.5Z"); empty for an unknown time.
std::string GpxTime(int32_t utcDate, double utcSeconds);
// "<trkpt …>…</trkpt>" and CR LF.
std::string GpxPointLine(const GpxPoint& p);
// `text` with &, <, >, " and ' written as XML entities.
std::string XmlEscaped(std::string_view text);

// A point as the recovery file keeps it (one line with its CR LF), and back; nothing for a line that is not one.
std::string GpxRecoveryLine(const GpxPoint& p, bool newSegment);
struct RecoveredGpxPoint {
    GpxPoint point;
    bool newSegment = false;
};
std::optional<RecoveredGpxPoint> ParseGpxRecoveryLine(std::string_view line);  // without its CR LF

// The point as its GPX line gives it back to a reader: rounded as written, so that the figures of a recording
// under way and of its file agree to the last digit.
DrivePoint DrivePointOf(const GpxPoint& p);

class GpxDocument {
public:
    // A new document whose one track is called `name`; earlier points are dropped.
    void Begin(std::string_view name);
    // `newSegment`: the fix was lost since the last point.
    void AppendPoint(const GpxPoint& p, bool newSegment);
    // A place marked on the way: a <wpt> with its time, name and type, before the track as GPX wants it.
    void AddWaypoint(double latitude, double longitude, std::string_view time, std::string_view kind);
    std::string_view head() const { return head_; }
    std::string_view tail() const { return tail_; }
    size_t points() const { return points_; }
    std::string FileImage() const;  // head, CR LF, tail, CR LF: as a track file holds it
    // The figures of the points written so far.
    const DriveFigures& figures() const { return figures_; }

private:
    std::string head_;
    std::string tail_;
    size_t points_ = 0;
    size_t trackAt_ = 0;  // where <trk> begins in head_: the waypoints go before it
    bool segmentOpen_ = false;
    bool breakPending_ = false;  // a loss of fix came with a point left out
    DriveFigures figures_;
};

}  // namespace qv
