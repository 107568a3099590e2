/*
 * Decodes the link's bytes into fixes as each sentence completes, with a splitter and decoder
 * state apart from the fix cycle's, and passes each fix to the constructor's callback; Reset drops
 * a partial line.
 */
#include "gps/quick_fixes.h"

namespace qv {

void QuickFixes::Feed(std::string_view bytes, uint64_t readAtMs, std::string_view talkers, int32_t timeZone) {
    // The talker list is parsed again only when its text changes.
    if (talkers != talkersText_) {
        talkersText_ = std::string(talkers);
        talkers_ = ParseTalkers(talkersText_);
    }
    splitter_.Feed(bytes, [&](std::string_view line) {
        NmeaOutcome outcome = ParseNmea(line, timeZone, fix_, talkers_);
        // A failed parse or a result of 0 gives no fix; any other result is passed on, valid only
        // when it is 1.
        if (outcome.failed() || outcome.result == 0) return;
        QuickFix q;
        q.valid = outcome.result == 1;
        q.latitude = fix_.ExactLatitude;
        q.longitude = fix_.ExactLongitude;
        q.speedKmh = fix_.Speed;
        q.courseGiven = fix_.CourseGiven;
        // A negative azimuth is folded into [0, 360): -90 becomes 270.
        q.course = fix_.Azimuth < 0 ? fix_.Azimuth + 360 : fix_.Azimuth;
        q.altitude = fix_.Altitude;
        q.altitudeGiven = fix_.AltitudeGiven;
        q.utcSeconds = fix_.UtcSeconds;
        q.readAtMs = readAtMs;
        if (onFix_) onFix_(q);
    });
}

void QuickFixes::Reset() {
    splitter_ = LineSplitter();
}

}  // namespace qv
