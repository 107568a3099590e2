#include "web/web_routes.h"

#include <optional>
#include <string>

namespace qv {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Digits only, at most `most`; nothing for anything else (signs, blanks, dots, too many digits).
std::optional<uint64_t> Digits(std::string_view s, size_t most) {
    if (s.empty() || s.size() > most) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// A map's id: letters and digits, never a path.
bool MapId(std::string_view id) {
    if (id.empty() || id.size() > 16) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// "<id>/<z>/<x>/<y>": a map's id, a level and a tile inside it.
WebAnswer TileRoute(std::string_view rest) {
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        size_t slash = rest.find('/');
        if ((slash == std::string_view::npos) != (i == 3)) return {404};
        parts[i] = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!MapId(parts[0])) return {404};
    std::optional<uint64_t> z = Digits(parts[1], 2), x = Digits(parts[2], 10), y = Digits(parts[3], 10);
    if (!z || !x || !y || *z > static_cast<uint64_t>(kMostTileZoom) || (*x >> *z) != 0 || (*y >> *z) != 0)
        return {400};
    WebAnswer a(200, WebRoute::tile);
    a.tile = {std::string(parts[0]), static_cast<int>(*z), static_cast<uint32_t>(*x), static_cast<uint32_t>(*y)};
    return a;
}

// The page's own paths, once the asker may have them.
WebAnswer PageRoute(std::string_view path) {
    if (path == "/" || path == "/index.html") return {200, WebRoute::page};
    if (path == "/app.js") return {200, WebRoute::script};
    if (path == "/app.css") return {200, WebRoute::style};
    if (path == "/events") return {200, WebRoute::events};
    if (path == "/maps") return {200, WebRoute::maps};
    if (path.starts_with("/tiles/")) return TileRoute(path.substr(7));
    if (path == "/route") return {200, WebRoute::route};
    if (path == "/warnings") return {200, WebRoute::warnings};
    if (path == "/drives") return {200, WebRoute::drives};
    if (path.starts_with("/drives/")) {
        std::string_view rest = path.substr(8);
        size_t slash = rest.find('/');
        std::string_view id = rest.substr(0, slash);
        if (!MapId(id)) return {404};
        WebAnswer a(200, slash == std::string_view::npos ? WebRoute::drive : WebRoute::driveFile);
        a.drive = std::string(id);
        if (slash != std::string_view::npos) {
            // A name the drive's list gave, matched against it there: never a path.
            std::string_view name = rest.substr(slash + 1);
            if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
                return {404};
            a.file = std::string(name);
        }
        return a;
    }
    if (path.starts_with("/styles/") && MapId(path.substr(8))) {
        WebAnswer a(200, WebRoute::mapStyle);
        a.tile.id = std::string(path.substr(8));
        return a;
    }
    return {404};
}

// The name a Host header gives without its ":<port>"; browsers leave out the default port, and only that one:
// nothing for another port. `bareColon`: a name that then ends in ':' ("[::1]:" of "[::1]::8642") is none.
std::optional<std::string_view> WithoutPort(std::string_view host, int port, bool bareColon) {
    const std::string suffix = ":" + std::to_string(port);
    std::string_view name = host;
    if (host.size() > suffix.size() && host.ends_with(suffix) &&
        (bareColon || host[host.size() - suffix.size() - 1] != ':'))
        return name.substr(0, host.size() - suffix.size());
    if (port != 80) return std::nullopt;
    return name;
}

}  // namespace

bool LocalHost(std::string_view host, int port) {
    std::optional<std::string_view> name = WithoutPort(host, port, true);
    return name && (*name == "127.0.0.1" || SameLetters(*name, "localhost"));
}

std::optional<std::string> HostAddress(std::string_view host, int port) {
    std::optional<std::string_view> bare = WithoutPort(host, port, false);
    if (!bare) return std::nullopt;
    std::string_view name = *bare;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        for (char c : name)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
                return std::nullopt;
        return std::string(name);
    }
    int dots = 0;
    for (char c : name) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return std::nullopt;  // a name, not an address: this computer goes by none
    }
    if (dots != 3) return std::nullopt;
    return std::string(name);
}

WebAnswer RouteWebRequest(const WebRequest& r) {
    std::string_view path = r.uri.substr(0, r.uri.find('?'));
    // "same-origin" is the page's own; "none" the user (an address typed, a bookmark); no header, no browser.
    // Another site, or another port of this machine ("same-site"), is refused: it is no page of ours.
    if (!r.fetchSite.empty() && r.fetchSite != "same-origin" && r.fetchSite != "none" &&
        !(r.fetchMode == "navigate" && (r.method == "GET" || r.method == "HEAD") && (path == "/" || path == "/index.html")))
        return {403};
    if (!r.fromNetwork) {
        if (r.method == "POST" && (path == "/route" || path == "/route/end" || path == "/mark")) {
            if (!LocalHost(r.host, r.port)) return {403};
            if (r.uri.size() > kMaxUriBytes) return {414};
            // Only the page itself, never a page elsewhere posting to it (a form sends its own origin).
            if (r.origin != "http://" + std::string(r.host)) return {403};
            return {200, path == "/route" ? WebRoute::routeLoad : path == "/mark" ? WebRoute::mark : WebRoute::routeEnd};
        }
        return RouteWebRequest(r.method, r.uri, r.host, r.port);
    }
    bool read = r.method == "GET" || r.method == "HEAD";
    if (!read && !(r.method == "POST" && (path == "/pair" || path == "/mark"))) return {405};
    // Another name for this computer's address is a page of someone else's reaching in (DNS rebinding).
    if (!r.hostIsOurs) return {403};
    if (r.uri.size() > kMaxUriBytes) return {414};
    if (path == "/pair") {
        if (r.method != "POST") return {405};
        // Only the pairing page itself may pair, never a page elsewhere posting to it.
        if (r.origin != "http://" + std::string(r.host)) return {403};
        return {200, WebRoute::pair};
    }
    if (path == "/pair.js") return {200, WebRoute::pairScript};
    if (path == "/pair.css") return {200, WebRoute::pairStyle};
    if (!r.paired) {
        if (path == "/" || path == "/index.html") return {200, WebRoute::pairPage};
        return {401};
    }
    if (path == "/mark") {
        // The one write a paired device may do, and only from its own page.
        if (r.method != "POST") return {405};
        if (r.origin != "http://" + std::string(r.host)) return {403};
        return {200, WebRoute::mark};
    }
    return PageRoute(path);
}

WebAnswer RouteWebRequest(std::string_view method, std::string_view uri, std::string_view host, int port) {
    if (method != "GET" && method != "HEAD") return {405};
    if (!LocalHost(host, port)) return {403};
    if (uri.size() > kMaxUriBytes) return {414};
    return PageRoute(uri.substr(0, uri.find('?')));
}

}  // namespace qv
