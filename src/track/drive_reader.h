#pragma once
// A recorded drive read back from its file: a GPX (Quorvane's, or another program's: speed in GPX 1.0's
// <speed> or in any extension's <…:speed>), or a KML of the days before GPX (its LineStrings' coordinates).
// The XML is read by pugixml.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track/drive_figures.h"

namespace qv {

// A place marked on the drive: a GPX waypoint, or a KML Placemark with a point.
struct DriveMark {
    std::string name;
    double latitude = 0, longitude = 0;
    std::optional<double> time;  // seconds since 1970
};

inline constexpr size_t kMostDriveMarks = 1000;

struct DriveTrack {
    std::vector<DrivePoint> points;
    std::vector<DriveMark> marks;         // the first kMostDriveMarks
    std::vector<uint32_t> segmentStarts;  // the index of each segment's first point
    std::string name;                     // the track's own name, if it has one
    DriveFigures figures;                 // of all its points
};

struct DriveRead {
    std::optional<DriveTrack> track;
    std::string error;  // why there is none, as the drives list says it
};

DriveRead ReadGpxDrive(std::string_view bytes);
DriveRead ReadKmlDrive(std::string_view bytes);

// A KML coordinate tuple, "lon,lat[,alt]"; nothing for anything else.
std::optional<DrivePoint> ParseCoordinateTuple(std::string_view tuple);
// A KML Point's place: the first tuple of its <coordinates> text.
std::optional<DrivePoint> ParsePointCoordinates(std::string_view all);

// An xsd:dateTime ("2026-12-08T04:00:00Z", "…:00.5Z", "…:00+08:00"; no zone: UTC) as seconds since 1970.
std::optional<double> ParseXmlTime(std::string_view text);
// Seconds since 1970 as "2026-12-08T04:00:00Z", with the thousandths where there are some ("…:00.5Z").
std::string XmlTimeText(double seconds);

}  // namespace qv
