#pragma once
// JSON from outside (a map file's metadata, a phone's request, gpsd, Devices.json) parsed with a bound on its
// nesting. nlohmann's parser keeps its own stack, but a value's copy, comparison and dump go a level at a time:
// metadata nested twenty thousand deep runs them off a thread's stack. Anything deeper than a real document ever
// is comes back discarded, whole, and is never built.
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

inline constexpr int kMostJsonDepth = 32;

template <class Json = nlohmann::json>
Json ParseBoundedJson(std::string_view text, int most = kMostJsonDepth) {
    bool deep = false;
    Json j = Json::parse(
        text,
        [&deep, most](int depth, typename Json::parse_event_t, Json&) {
            if (depth > most) deep = true;
            return !deep;  // from the first level too deep on, nothing is kept
        },
        false);
    return deep ? Json(Json::value_t::discarded) : j;
}

}  // namespace qv
