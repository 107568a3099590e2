#pragma once
#include <cstdint>

namespace qv {

// The receiver state as decoded so far. Fields are only ever overwritten.
struct GpsFix {
    int32_t GPSState = 0;  // -1 no receiver, 0 connected without a fix, 1 valid fix
    double Longitude = 0;  // decimal degrees, east positive
    double Latitude = 0;   // decimal degrees, north positive
    double Speed = 0;      // km/h
    double Azimuth = 0;    // course, above -180 up to 180
    double High = 0;       // metres above sea level, whole
    double FixTime = 0;    // local time of day as a fraction of a day
    float Pdop = 0;        // -1 while unknown

    // What the recorded track keeps of each fix besides (its GPX file): as the receiver gave it, in UTC.
    double ExactLongitude = 0;  // the RMC's, unrounded
    double ExactLatitude = 0;
    int32_t UtcDate = 0;        // yyyymmdd from the RMC's date; 0 when the RMC gave none
    double UtcSeconds = -1;     // into the UTC day, with the time's fraction; -1 while unknown
    bool CourseGiven = false;   // the RMC had a course
    double Altitude = 0;        // the GGA's, unrounded
    bool AltitudeGiven = false;
    int32_t Satellites = -1;    // the GGA's satellites in use; -1 while unknown
    double Hdop = -1;           // the GGA's; -1 while unknown
    int32_t FixMode = 0;        // the GSA's: 2 or 3; 0 while unknown
};

}  // namespace qv
