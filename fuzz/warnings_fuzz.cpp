// Any bytes as a warning file: points and named troubles, never a crash; every point in range, a section's exit
// where its entrance says; then a drive made from the same bytes past the points, every figure finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "warnings/warner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    qv::WarningFileRead read = qv::ReadWarningFile(in);
    if (read.points.empty() && read.problems.empty()) std::abort();  // points, or why not
    if (read.problems.size() > qv::kWarningProblemsShown + 1) std::abort();
    for (size_t i = 0; i < read.points.size(); ++i) {
        const qv::WarningPoint& p = read.points[i];
        if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180)
            std::abort();
        if (p.exit >= 0 && (static_cast<size_t>(p.exit) != i + 1 || !read.points[i + 1].isExit)) std::abort();
    }
    if (read.points.empty()) return 0;
    auto set = std::make_shared<qv::WarningSet>();
    set->Add("fuzz", read);
    qv::Warner warner(set);
    const qv::WarningPoint& first = read.points[0];
    uint64_t ms = 1000;
    for (size_t i = 0; i < size && i < 64; ++i) {
        qv::RouteFix fix;
        ms += static_cast<uint64_t>(data[i]) * 37;
        fix.ms = data[i] == 7 ? 5 : ms;
        fix.lat = std::fmax(-90, std::fmin(90, first.lat + (static_cast<int>(data[i]) - 128) * 1e-4));
        fix.lon = std::fmax(-180, std::fmin(180, first.lon + (static_cast<int>(data[(i * 7) % size]) - 128) * 1e-4));
        fix.speedKmh = data[i] % 160;
        if (data[i] % 5) fix.course = data[i] * 1.41;
        fix.valid = data[i] != 3;
        warner.OnFix(fix);
        qv::WarnStatus s = warner.Status();
        if (s.next && (!std::isfinite(s.next->distM) || s.next->distM < 0)) std::abort();
        if (s.section && (!std::isfinite(s.section->avgKmh) || !std::isfinite(s.section->toGoM) ||
                          (s.section->adviceKmh && !std::isfinite(*s.section->adviceKmh))))
            std::abort();
    }
    return 0;
}
