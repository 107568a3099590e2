/*
 * Logs each alert, plays the sound setting's voice or chime, with the urgent tone first for an
 * overspeed unless sound is off, then publishes it to the pages stamped with the clock's time.
 */
#include "app/alerts.h"

#include "web/route_desk.h"

namespace qv {

void AlertChannel::Tell(std::string_view kind, const std::string& text) {
    log_.LogLine("Alert: " + text);
    if (kind == "overspeed" && sound_ != AlertSound::off) speaker_.Urgent();
    if (sound_ == AlertSound::voice) speaker_.Say(text);
    else if (sound_ == AlertSound::chime) speaker_.Chime();
    feed_.PublishAlert(AlertJson(clock_.NowMs(), kind, text));
}

}  // namespace qv
