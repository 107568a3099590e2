// Any bytes as another program's GPX, as an old KML and as a GPX time: a drive or the reason there is none,
// never a crash, and figures that make sense; a time read back as written.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "track/drive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (bool kml : {false, true}) {
        qv::DriveRead read = kml ? qv::ReadKmlDrive(in) : qv::ReadGpxDrive(in);
        if (read.track.has_value() == !read.error.empty()) std::abort();  // a drive, or why not: one of them
        if (!read.track) continue;
        const qv::DriveTrack& t = *read.track;
        const qv::DriveFigures& f = t.figures;
        if (f.points() != t.points.size() || f.segments() != t.segmentStarts.size()) std::abort();
        for (size_t i = 0; i < t.segmentStarts.size(); ++i)
            if (t.segmentStarts[i] >= t.points.size() || (i && t.segmentStarts[i] <= t.segmentStarts[i - 1]))
                std::abort();
        if (!std::isfinite(f.distanceM()) || f.distanceM() < 0) std::abort();
        if (f.movingS() && (!std::isfinite(*f.movingS()) || *f.movingS() < 0)) std::abort();
        if (f.topKmh() && (!std::isfinite(*f.topKmh()) || *f.topKmh() < 0)) std::abort();
        if (kml && (f.movingS() || f.topKmh())) std::abort();  // places only
    }
    if (std::optional<double> t = qv::ParseXmlTime(in)) {
        std::optional<double> back = qv::ParseXmlTime(qv::XmlTimeText(*t));
        if (!back || std::fabs(*back - *t) > 0.0006) std::abort();
    }
    return 0;
}
