/*
 * Builds a recorded track as KML 2.0 text. head_ holds the opening elements and one coordinate
 * line per point, and tail_ holds the closing elements. Placemarks are inserted into tail_ before
 * </Document>, so Begin must come first to set the tail that AddPlacemark searches. Coordinates
 * are written with four decimals and altitude as a whole number, rounded half away from zero here
 * instead of by snprintf.
 */
#include "track/kml_document.h"

#include <cmath>
#include <cstdio>

#include "track/gpx_document.h"

namespace qv {
namespace {

// Rounded half away from zero; never "-0".
std::string Fixed(double value, int decimals) {
    // Only 4 decimals get a scale; any other count rounds to whole units. For example 2.5 with 0
    // decimals rounds to 3 here, where "%.0f" alone may give "2".
    double scale = decimals == 4 ? 10000.0 : 1.0;
    double rounded = std::round(value * scale) / scale;
    // For example, -0.00004 rounds to -0.0 and is written as "0.0000".
    if (rounded == 0) rounded = 0.0;  // drops the sign of -0
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    return text;
}

}  // namespace

std::string CoordinateLine(double longitude, double latitude, double altitude) {
    return Fixed(longitude, 4) + "," + Fixed(latitude, 4) + "," + Fixed(altitude, 0) + "\r\n";
}

std::string TrackName(const LocalDateTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "Track %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return name;
}

void KmlDocument::Begin(const LocalDateTime& t) {
    std::string opening = std::string(
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                              "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n"
                              "<Document>\r\n") +
                          "<name>" + TrackName(t) + "</name>\r\n" +
                          "<Placemark>\r\n"
                          "<name>Road Name</name>\r\n"
                          "<Style>\r\n"
                          "<LineStyle>\r\n"
                          "<color>fc00ffff</color>\r\n"
                          "<width>3</width>\r\n"
                          "</LineStyle>\r\n"
                          "</Style>\r\n"
                          "<LineString>\r\n"
                          "<tessellate>1</tessellate>\r\n"
                          "<coordinates>\r\n";
    head_.clear();
    // Gives back the large buffer of an earlier recording before reserving room for the opening
    // and 64 lines of about 22 bytes.
    head_.shrink_to_fit();
    head_.reserve(opening.size() + 64 * 22);
    head_.assign(opening.begin(), opening.end());
    tail_ = "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n</Document>\r\n</kml>";
    points_ = 0;
}

void KmlDocument::AddPlacemark(double longitude, double latitude, std::string_view time, std::string_view kind) {
    char place[96];
    std::snprintf(place, sizeof place, "%.7f,%.7f,0", longitude, latitude);
    std::string mark = "<Placemark>\r\n<name>" + XmlEscaped(kind) + "</name>\r\n" +
                       (time.empty() ? std::string() : "<TimeStamp><when>" + std::string(time) + "</when></TimeStamp>\r\n") +
                       "<Point><coordinates>" + place + "</coordinates></Point>\r\n</Placemark>\r\n";
    // Each placemark goes after the track's placemark and after the earlier marks, inside
    // <Document>.
    tail_.insert(tail_.rfind("</Document>"), mark);
}

void KmlDocument::AppendPoint(double longitude, double latitude, double altitude) {
    AppendLine(CoordinateLine(longitude, latitude, altitude));
}

void KmlDocument::AppendLine(std::string_view line) {
    // Grows by half: with 2000 bytes held, 3000 plus the line is reserved.
    if (head_.size() + line.size() > head_.capacity()) head_.reserve(head_.size() + head_.size() / 2 + line.size());
    head_.insert(head_.end(), line.begin(), line.end());
    ++points_;
}

std::string KmlDocument::FileImage() const { return std::string(head()) + "\r\n" + tail_ + "\r\n"; }

}  // namespace qv
