#pragma once
// Which requests the map page's server answers, and how. Only this machine's
// browser, by the names it uses for this machine, with GET or HEAD, for one of
// the page's few paths: everything else gets a clear refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class WebRoute { none, page, script, style, events, maps, tile, mapStyle };

// "/tiles/<id>/<z>/<x>/<y>": a tile of an offline map, named by the id the map list gave it.
struct TileRequest {
    std::string id;
    int z = 0;
    uint32_t x = 0, y = 0;
};

struct WebAnswer {
    WebAnswer(int s = 404, WebRoute r = WebRoute::none) : status(s), route(r) {}
    int status = 404;  // 200 for a route; 400, 403, 404, 405 or 414 for a refusal
    WebRoute route = WebRoute::none;
    TileRequest tile;  // for WebRoute::tile; its id alone for WebRoute::mapStyle
};

inline constexpr int kMostTileZoom = 30;

inline constexpr size_t kMaxUriBytes = 2048;

// True for "127.0.0.1:<port>" and "localhost:<port>" (the name in any case), and
// for the bare names on port 80, where browsers send none: a page fetched
// under another name (DNS rebinding) is not served.
bool LocalHost(std::string_view host, int port);

// The answer to a request line and its Host header; the query is ignored.
WebAnswer RouteWebRequest(std::string_view method, std::string_view uri, std::string_view host, int port);

}  // namespace qv
