/*
 * Turns the [Web] settings into what the page is given. The port is kept within 1 to 65535, and a
 * tile address is kept only if it is an http(s) XYZ template with a plain host. The zoom limit is
 * kept within 1 to 22, and the night setting becomes "auto", "on" or "off". TileOrigins checks the
 * template's host and spells out its one subdomain range. IsTileTemplate uses it to validate, and
 * its origins name the hosts tiles load from.
 */
#include "web/page_settings.h"

#include <vector>

namespace qv {
namespace {

constexpr int kDefaultPort = 8642;
constexpr int kMostZoom = 22;

// The colon lets a host carry a port, as in "tiles.example.org:8080".
bool HostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':';
}

// The hosts a template's host part names: its one "{a-c}" or "{1-4}" range spelled out.
std::vector<std::string> ExpandHost(std::string_view host) {
    // Example: "{a-c}.tile.example.org" has the brace at 0 and 4, so it gives
    // "a.tile.example.org", "b.tile.example.org" and "c.tile.example.org". An empty result rejects
    // the host.
    size_t open = host.find('{');
    if (open == std::string_view::npos) return {std::string(host)};
    size_t close = host.find('}', open);
    // The range must be exactly three characters, such as "a-c" or "1-4".
    if (close == std::string_view::npos || close - open != 4 || host[open + 2] != '-') return {};
    char first = host[open + 1], last = host[open + 3];
    bool letters = first >= 'a' && last <= 'z' && first <= last;
    bool digits = first >= '0' && last <= '9' && first <= last;
    if (!letters && !digits) return {};
    std::string_view rest = host.substr(close + 1);
    // Only one range is expanded; a second one rejects the host.
    if (rest.find('{') != std::string_view::npos) return {};
    std::vector<std::string> hosts;
    for (char c = first; c <= last; ++c)
        hosts.push_back(std::string(host.substr(0, open)) + c + std::string(rest));
    return hosts;
}

}  // namespace

bool IsTileTemplate(std::string_view url) {
    // Besides a valid host, it needs {z}, {x} and {y} or {-y}. It must have no whitespace, quote,
    // angle bracket or backslash.
    return !TileOrigins(url).empty() && url.find("{z}") != std::string_view::npos &&
           url.find("{x}") != std::string_view::npos &&
           (url.find("{y}") != std::string_view::npos || url.find("{-y}") != std::string_view::npos) &&
           url.find_first_of(" \t\r\n\"'<>\\") == std::string_view::npos;
}

int WebPortFor(const AppSettings& settings) {
    return settings.WebPort >= 1 && settings.WebPort <= 65535 ? settings.WebPort : kDefaultPort;
}

PageSettings PageSettingsFor(const AppSettings& settings) {
    PageSettings page;
    if (IsTileTemplate(settings.TileUrl)) {
        page.tileUrl = settings.TileUrl;
        page.attribution = settings.TileAttribution;
    } else {
        page.tileUrl = kOsmTileUrl;
        page.attribution = kOsmAttribution;
    }
    // Anything outside 1 to 22 gives 19.
    page.maxZoom = settings.TileMaxZoom >= 1 && settings.TileMaxZoom <= kMostZoom ? settings.TileMaxZoom : 19;
    page.datum = TileDatumOf(settings.TileDatum);
    page.map = settings.Map;
    std::string night;
    // Spaces are dropped and ASCII capitals lowered, so " Auto " reads as "auto". "1" means on,
    // and any other value means off.
    for (char c : settings.Night)
        if (c != ' ') night += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    page.night = night == "auto" ? "auto" : night == "1" ? "on" : "off";
    return page;
}

std::string TileOrigins(std::string_view url) {
    std::string_view scheme;
    if (url.substr(0, 8) == "https://") scheme = "https://";
    else if (url.substr(0, 7) == "http://") scheme = "http://";
    else return {};
    std::string_view rest = url.substr(scheme.size());
    // The host runs to the first '/', or to the end when there is none.
    std::string_view host = rest.substr(0, rest.find('/'));
    if (host.empty()) return {};
    for (char c : host)
        if (!HostCharacter(c) && c != '{' && c != '}') return {};
    std::string origins;
    for (const std::string& h : ExpandHost(host)) {
        // Rejects a host such as ".example.org", or one beginning with a colon.
        if (h.empty() || h.front() == '.' || h.front() == ':') return {};
        for (char c : h)
            if (!HostCharacter(c)) return {};  // a brace left over, say
        origins += (origins.empty() ? "" : " ") + std::string(scheme) + h;
    }
    return origins;
}

// Always the loopback address, whatever addresses the computer has.
std::string PageAddress(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace qv
