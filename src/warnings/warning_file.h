#pragma once
// Warning points from the driver's own files: the common speed-camera text (X,Y,TYPE,SPEED,DIRTYPE,DIRECTION,
// with an index column and a header line where a tool writes them), and the waypoints of a GPX or a KML. A line
// or a file that cannot be read is named with its reason; every other point is still used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr size_t kWarningFileMostBytes = 32u << 20;

// The text format's TYPE numbers first, then the kinds only waypoints and marks give.
enum class WarningKind : uint8_t { camera = 1, cameraLight, redLight, section, mobile, crossing, hazard, notice };

enum class WatchedWay : uint8_t { any = 0, one = 1, both = 2 };

struct WarningPoint {
    double lat = 0, lon = 0;
    WarningKind kind = WarningKind::notice;
    int limitKmh = 0;  // 0: none
    WatchedWay way = WatchedWay::any;
    double direction = 0;  // the course of the traffic watched, degrees from north
    // A section's entrance: its exit's index in the same list; -1 for any other point. An exit is a point of
    // the list too, but never warned of by itself.
    int32_t exit = -1;
    bool isExit = false;
};

struct WarningFileRead {
    std::vector<WarningPoint> points;
    std::vector<std::string> problems;  // the first few, each with its line or point; the rest counted
};

inline constexpr size_t kWarningProblemsShown = 20;

// The file's bytes as read (UTF-8 with or without its mark, or GBK; XML when it opens with '<').
WarningFileRead ReadWarningFile(std::string_view bytes);

// The kind a waypoint's <type> or name says ("测速", "闯红灯", "区间", "危险"); notice for anything else.
WarningKind KindOfWords(std::string_view words);
// The limit a name gives ("测速 60", "限速60公里"): its first number from 5 to 200; 0 for none.
int LimitInWords(std::string_view words);
// The kind's own name, spoken and shown ("测速"), and the page's word for it ("camera").
std::string_view KindName(WarningKind kind);
std::string_view KindWord(WarningKind kind);

}  // namespace qv
