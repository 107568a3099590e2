#pragma once
// Each fix as soon as its sentence is whole, for the live map: a splitter and a decoder state of their own over
// the bytes the receiver link reads, between the fix cycle's ticks. The cycle's own splitter and decoder, and
// everything it shows and writes, are untouched: it still gets every byte, at its own tick.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gps/gps_fix.h"
#include "gps/line_splitter.h"
#include "gps/nmea.h"

namespace qv {

// One RMC, as decoded, and when its last byte was read.
struct QuickFix {
    bool valid = false;          // a void RMC is the receiver losing the sky
    double latitude = 0, longitude = 0;  // as the RMC gave them, unrounded
    double speedKmh = 0;
    double course = 0;           // degrees, [0, 360); meaningless unless courseGiven
    bool courseGiven = false;
    double altitude = 0;         // the GGA's, as far as one has come
    bool altitudeGiven = false;
    double utcSeconds = -1;      // the receiver's time of the fix, into its UTC day
    uint64_t readAtMs = 0;       // the steady clock when its last byte was read
};

class QuickFixes {
public:
    using OnFix = std::function<void(const QuickFix&)>;
    explicit QuickFixes(OnFix onFix) : onFix_(std::move(onFix)) {}

    // Bytes the link has just read (at `readAtMs`), with the talkers to accept and the time zone in force:
    // each RMC they complete is handed on, once.
    void Feed(std::string_view bytes, uint64_t readAtMs, std::string_view talkers, int32_t timeZone);
    // The link was closed or lost: a line begun before is no longer whole.
    void Reset();

private:
    OnFix onFix_;
    LineSplitter splitter_;
    GpsFix fix_;
    std::string talkersText_;
    TalkerList talkers_;
};

}  // namespace qv
