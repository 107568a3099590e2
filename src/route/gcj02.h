#pragma once
// The offset datum of Chinese map providers (GCJ-02): the published transform from WGS-84, applied only inside
// the bounding box the transform itself uses; the same formulas as the map page's, which the tests hold it to.
namespace qv {

struct LatLon {
    double lat = 0, lon = 0;
};

bool OutOfChina(double lat, double lon);
LatLon Wgs84ToGcj02(double lat, double lon);
// The inverse, by iteration: the shift barely changes over its own size, so a few steps reach well under a
// millimetre (the closed-form one-step inverse is off by metres).
LatLon Gcj02ToWgs84(double lat, double lon);

}  // namespace qv
