// 50,000 warning points in the camera text: the file read and indexed (against splitting the same lines
// alone), and each fix of a drive through them looked up, p50/p99/worst (against a scan of every point for
// the ones within 600 m, what the grid spares, over the same fixes).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "warnings/warner.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
    // Points over a city-sized square round Beijing (about 50 km a side), a camera every 200 m or so.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lat(39.7, 40.15), lon(116.1, 116.7), dir(0, 360);
    std::string text = "X,Y,TYPE,SPEED,DIRTYPE,DIRECTION\r\n";
    char line[128];
    for (int i = 0; i < 50000; ++i) {
        std::snprintf(line, sizeof line, "%.6f,%.6f,%d,%d,%d,%.0f\r\n", lon(rng), lat(rng), 1 + i % 6 == 4 ? 1 : 1 + i % 6,
                      40 + 10 * (i % 8), i % 3, dir(rng));
        text += line;
    }
    double split = 1e9, load = 1e9;
    std::shared_ptr<qv::WarningSet> set;
    for (int run = 0; run < 3; ++run) {
        double t0 = Now();
        size_t commas = 0;
        for (char c : text) commas += c == ',';
        double t1 = Now();
        auto s = std::make_shared<qv::WarningSet>();
        s->Add("bench.txt", qv::ReadWarningFile(text));
        double t2 = Now();
        split = std::min(split, t1 - t0 + (commas == 0 ? 1 : 0));
        load = std::min(load, t2 - t1);
        set = s;
    }
    std::printf("load 50,000 points: %.3f s (%zu kept), %.1fx a pass over the bytes alone\n", load, set->warnable(),
                load / split);

    // A drive of 20,000 fixes at 60 km/h, turning now and then, through the points.
    qv::Warner warner(set);
    std::vector<qv::RouteFix> fixes;
    double la = 39.9, lo = 116.4, heading = 30;
    std::uniform_real_distribution<double> turn(-3, 3);
    for (int i = 0; i < 20000; ++i) {
        heading += turn(rng);
        if (la > 40.1 || la < 39.75 || lo > 116.65 || lo < 116.15) heading += 180;
        la += 16.7 * std::cos(heading * std::numbers::pi / 180) / 111195;
        lo += 16.7 * std::sin(heading * std::numbers::pi / 180) / (111195 * std::cos(la * std::numbers::pi / 180));
        qv::RouteFix f;
        f.ms = 1000 * static_cast<uint64_t>(i);
        f.lat = la;
        f.lon = lo;
        f.speedKmh = 60;
        f.course = std::fmod(heading + 3600, 360);
        fixes.push_back(f);
    }
    std::vector<double> grid, scan;
    size_t alerts = 0, found = 0;
    const std::vector<qv::WarningPoint>& points = set->points();
    for (const qv::RouteFix& f : fixes) {
        double t0 = Now();
        alerts += warner.OnFix(f).size();
        double t1 = Now();
        // The scan: every point's distance, the ones within 600 m kept.
        size_t within = 0;
        double kx = 111195 * std::cos(f.lat * std::numbers::pi / 180);
        for (const qv::WarningPoint& p : points)
            within += std::hypot((p.lon - f.lon) * kx, (p.lat - f.lat) * 111195) <= 600;
        double t2 = Now();
        found += within;
        grid.push_back((t1 - t0) * 1000);
        scan.push_back((t2 - t1) * 1000);
    }
    double p99 = Percentile(grid, 0.99), scanP99 = Percentile(scan, 0.99);
    std::printf("lookup a fix: p50 %.4f ms, p99 %.4f ms, worst %.4f ms; a scan of every point: p99 %.4f ms (%.0fx)\n",
                Percentile(grid, 0.5), p99, Percentile(grid, 1), scanP99, scanP99 / p99);
    std::printf("(%zu alarms over the drive, %.1f points within 600 m a fix)\n", alerts,
                static_cast<double>(found) / static_cast<double>(fixes.size()));
    return 0;
}
