#pragma once
// Every warning point read, in a grid of cells so that a fix looks only at the points of the few cells around
// it, however many thousands the files hold.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "warnings/warning_file.h"

namespace qv {

// One file's share: its name, its points and what could not be read.
struct WarningFileSummary {
    std::string name;
    size_t points = 0;
    std::vector<std::string> problems;
};

class WarningSet {
public:
    WarningSet() = default;
    // Each file's points, one after another (a section's exit index made the set's own).
    void Add(std::string name, WarningFileRead read);
    // A point added by itself (a mark made while driving).
    void AddPoint(const WarningPoint& point);

    const std::vector<WarningPoint>& points() const { return points_; }
    const std::vector<WarningFileSummary>& files() const { return files_; }
    size_t warnable() const;  // points warned of (not a section's exit)
    // The points within about `metres` of a place (a few more besides), by index.
    void Near(double lat, double lon, double metres, std::vector<uint32_t>& out) const;

private:
    static int64_t Cell(double lat, double lon);
    void Index(uint32_t i);

    std::vector<WarningPoint> points_;
    std::vector<WarningFileSummary> files_;
    std::unordered_map<int64_t, std::vector<uint32_t>> grid_;
};

}  // namespace qv
