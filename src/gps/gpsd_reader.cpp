/*
 * Separates what gpsd sends into sentences and its own JSON status lines. Take feeds raw bytes to
 * the line splitter, which calls back once per completed line. Lines starting with "$" or "!" are
 * returned with CR LF appended, and lines starting with "{" go to OnJson. OnJson updates release_,
 * devices_ and trouble_ according to the line's "class".
 */
#include "gps/gpsd_reader.h"

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"

namespace qv {

std::string GpsdReader::Take(std::string_view bytes) {
    std::string out;
    splitter_.Feed(bytes, [&](std::string_view line) {
        if (line.empty()) return;
        if (line.front() == '{') return OnJson(line);
        // NMEA sentences ($) and AIS ones (!); anything else gpsd would not send.
        if (line.front() == '$' || line.front() == '!') {
            out.append(line);
            out.append("\r\n");
        }
    });
    return out;
}

void GpsdReader::OnJson(std::string_view line) {
    nlohmann::json j = ParseBoundedJson(line);
    // Unparseable JSON, or JSON that is not an object, is ignored without any state change.
    if (j.is_discarded() || !j.is_object()) return;
    auto text = [&](const char* key) {
        auto it = j.find(key);
        // A missing key or a non-string value reads as empty text.
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string kind = text("class");
    if (kind == "VERSION") {
        release_ = text("release").substr(0, 40);
        // The release is cut to 40 characters, and an empty one becomes "?", so release() is
        // non-empty once any VERSION line has come.
        if (release_.empty()) release_ = "?";
    } else if (kind == "DEVICES") {
        auto it = j.find("devices");
        // A DEVICES line without a "devices" array counts as 0 devices, unlike the -1 that means
        // none has come yet.
        devices_ = it != j.end() && it->is_array() ? static_cast<int>(it->size()) : 0;
    } else if (kind == "ERROR") {
        trouble_ = text("message").substr(0, 200);
    } else if (kind == "WATCH") {
        auto on = [&](const char* key) {
            auto it = j.find(key);
            return it != j.end() && it->is_boolean() && it->get<bool>();
        };
        // A later WATCH with both flags on leaves an earlier trouble_ unchanged.
        if (!on("enable") || !on("nmea")) trouble_ = "WATCH without NMEA";
    }
}

}  // namespace qv
