#pragma once
// Which requests the map page's server answers, and how. This machine's
// browser, by the names it uses for this machine, with GET or HEAD, for one of
// the page's few paths; from the network, a paired device naming one of this
// computer's addresses, for the same paths, and anyone else the pairing page
// only: everything else gets a clear refusal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class WebRoute {
    none, page, script, style, events, maps, tile, mapStyle, pairPage, pairScript, pairStyle, pair,
    drives, drive, driveFile,
    route,      // GET: the route followed, to draw
    routeLoad,  // POST, the laptop's page only: a route file to follow (or a drive of 行程, by its id)
    routeEnd,   // POST, the laptop's page only
    warnings,   // GET: the warning points in a box, to draw
    mark        // POST, the laptop's page or a paired device's, with the page's own Origin: a mark's kind
};

// "/tiles/<id>/<z>/<x>/<y>": a tile of an offline map, named by the id the map list gave it.
struct TileRequest {
    std::string id;
    int z = 0;
    uint32_t x = 0, y = 0;
};

struct WebAnswer {
    WebAnswer(int s = 404, WebRoute r = WebRoute::none) : status(s), route(r) {}
    int status = 404;  // 200 for a route; 400, 401, 403, 404, 405 or 414 for a refusal
    WebRoute route = WebRoute::none;
    TileRequest tile;  // for WebRoute::tile; its id alone for WebRoute::mapStyle
    // "/drives/<id>" and "/drives/<id>/<file name>": a drive by the id the list gave it, and one of its files.
    std::string drive, file;
};

inline constexpr int kMostTileZoom = 30;

inline constexpr size_t kMaxUriBytes = 2048;

// True for "127.0.0.1:<port>" and "localhost:<port>" (the name in any case), and
// for the bare names on port 80, where browsers send none: a page fetched
// under another name (DNS rebinding) is not served.
bool LocalHost(std::string_view host, int port);

// The answer to a request line and its Host header from this machine; the query is ignored.
WebAnswer RouteWebRequest(std::string_view method, std::string_view uri, std::string_view host, int port);

// A request as the server found it.
struct WebRequest {
    std::string_view method, uri, host;
    int port = 0;
    bool fromNetwork = false;  // not over this computer's loopback
    bool hostIsOurs = false;   // from the network: Host names one of this computer's addresses, with the port
    bool paired = false;       // it carries the token of a paired device
    std::string_view origin;   // its Origin header, which a browser sends with every POST
    // What a browser says of who asked (Sec-Fetch-Site, Sec-Fetch-Mode); empty from anything else.
    std::string_view fetchSite, fetchMode;
};

// From this machine also POST /route and /route/end, from the page's own origin: the one change a page makes.
// From the network only GET and HEAD by a paired device, and the pairing page, its script and style and the
// pairing itself (POST /pair, from the page's own origin) by anyone; from this machine as above. From either,
// nothing that a browser says another page asked for (a page elsewhere fetching drives, tiles or the live
// feed), but for a link followed to the page itself.
WebAnswer RouteWebRequest(const WebRequest& request);

// The address a Host header names on `port` ("192.168.1.5:8642" gives "192.168.1.5", "[fe80::1]:8642"
// "fe80::1"; the bare address on port 80, where browsers send none); nothing for another port or anything else.
std::optional<std::string> HostAddress(std::string_view host, int port);

}  // namespace qv
