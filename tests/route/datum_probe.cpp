// Each "lat lon" line read turned to GCJ-02 and back, for the page's own formulas to be held against.
#include <cstdio>

#include "route/gcj02.h"

int main() {
    double lat = 0, lon = 0;
    while (std::scanf("%lf %lf", &lat, &lon) == 2) {
        qv::LatLon g = qv::Wgs84ToGcj02(lat, lon), w = qv::Gcj02ToWgs84(lat, lon);
        std::printf("%.12f %.12f %.12f %.12f\n", g.lat, g.lon, w.lat, w.lon);
    }
    return 0;
}
