#pragma once
// The one channel every alarm takes: the laptop speaks it (or chimes, or keeps quiet, as [Alerts] Sound says),
// the log keeps it, and every page is told it to chime and speak itself.
#include <string>
#include <string_view>

#include "base/run_log.h"
#include "base/settings.h"
#include "base/timing.h"
#include "web/live_feed.h"

namespace qv {

// The laptop's sound. Neither call waits for the sound: an alarm never holds the panel.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void Say(const std::string& utf8) = 0;  // a voice where one is installed, else a chime
    virtual void Chime() = 0;
    virtual void Urgent() = 0;  // a sharper tone than the chime: over the limit at a camera
};

class AlertChannel {
public:
    AlertChannel(const RunLog& log, LiveFeed& feed, Speaker& speaker, const WallClock& clock)
        : log_(log), feed_(feed), speaker_(speaker), clock_(clock) {}
    void SetSound(AlertSound sound) { sound_ = sound; }
    // `kind` as the pages get it: "off", "back", "arrived", "datum", "warning", "overspeed", "section",
    // "sectionEnd". An overspeed sounds the urgent tone before it is said.
    void Tell(std::string_view kind, const std::string& text);

private:
    const RunLog& log_;
    LiveFeed& feed_;
    Speaker& speaker_;
    const WallClock& clock_;
    AlertSound sound_ = AlertSound::voice;
};

}  // namespace qv
