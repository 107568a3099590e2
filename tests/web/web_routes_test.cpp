#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "web/network_addresses.h"
#include "web/web_routes.h"

namespace qv {
namespace {

// Methods are case-sensitive ("get" gets 405). Host names match without case, but the port must be
// exactly the served one. A query string is ignored when choosing the route.
TEST(WebRoutes, OnlyThisMachinesNamesWithGetOrHeadForThePagesPaths) {
    struct Case {
        const char* method;
        std::string uri;
        const char* host;
        int status;
        WebRoute route;
    } cases[] = {
        {"GET", "/", "127.0.0.1:8642", 200, WebRoute::page},
        {"HEAD", "/index.html", "localhost:8642", 200, WebRoute::page},
        {"GET", "/app.js?v=1", "LocalHost:8642", 200, WebRoute::script},
        {"GET", "/app.css", "127.0.0.1:8642", 200, WebRoute::style},
        {"GET", "/events", "127.0.0.1:8642", 200, WebRoute::events},
        {"POST", "/events", "127.0.0.1:8642", 405, WebRoute::none},
        {"get", "/", "127.0.0.1:8642", 405, WebRoute::none},
        {"OPTIONS", "/", "127.0.0.1:8642", 405, WebRoute::none},
        {"GET", "/", "evil.example:8642", 403, WebRoute::none},      // DNS rebinding
        {"GET", "/", "127.0.0.1", 403, WebRoute::none},              // no port
        {"GET", "/", "127.0.0.1:8643", 403, WebRoute::none},         // another port
        {"GET", "/", "127.0.0.1:86420", 403, WebRoute::none},
        {"GET", "/", "x127.0.0.1:8642", 403, WebRoute::none},
        {"GET", "/", "localhost.evil:8642", 403, WebRoute::none},
        {"GET", "/", "", 403, WebRoute::none},
        {"GET", "/../Config.ini", "127.0.0.1:8642", 404, WebRoute::none},
        {"GET", "/events/", "127.0.0.1:8642", 404, WebRoute::none},
        {"GET", "/" + std::string(2100, 'a'), "127.0.0.1:8642", 414, WebRoute::none},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with its case. The URI is cut to 40 characters, so the
        // 2101-character case stays readable.
        SCOPED_TRACE(std::string(c.method) + " " + c.uri.substr(0, 40) + " Host: " + c.host);
        WebAnswer a = RouteWebRequest(c.method, c.uri, c.host, 8642);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.route, c.route);
    }
    // Tiles of the offline maps: an id from the list and a tile inside its level; anything else refused.
    WebAnswer tile = RouteWebRequest("GET", "/tiles/m12/14/13389/7142?t=1", "127.0.0.1:8642", 8642);
    EXPECT_EQ(tile.status, 200);
    EXPECT_EQ(tile.route, WebRoute::tile);
    EXPECT_EQ(tile.tile.id, "m12");
    EXPECT_EQ((std::tuple{tile.tile.z, tile.tile.x, tile.tile.y}), (std::tuple{14, 13389u, 7142u}));
    // z = 30 is accepted, and x may reach 2^30 - 1 = 1073741823 at that level.
    EXPECT_EQ(RouteWebRequest("GET", "/tiles/m1/30/1073741823/0", "127.0.0.1:8642", 8642).status, 200);
    EXPECT_EQ(RouteWebRequest("GET", "/maps", "127.0.0.1:8642", 8642).route, WebRoute::maps);
    // Malformed tile numbers get 400: z 31, an oversized z, x or y of 4 at z 2 (where 2^2 allows
    // 0..3), a sign, a decimal point, an empty field, or a non-digit.
    for (const char* bad : {"/tiles/m1/31/0/0", "/tiles/m1/99999999999/0/0", "/tiles/m1/2/4/0", "/tiles/m1/2/0/4",
                            "/tiles/m1/2/-1/0", "/tiles/m1/2/+1/0", "/tiles/m1/2/1.0/0", "/tiles/m1/2//0",
                            "/tiles/m1/1/0/99999999999", "/tiles/m1/x/0/0"})
        EXPECT_EQ(RouteWebRequest("GET", bad, "127.0.0.1:8642", 8642).status, 400) << bad;
    // Tile paths with an id that is not of the listed form, a traversal, an uppercase M, or the
    // wrong number of segments get 404, not 400.
    for (const char* unknown : {"/tiles/../../Config.ini", "/tiles/..%2f..%2fConfig.ini/0/0/0", "/tiles/M1/0/0/0",
                                "/tiles/m1/0/0", "/tiles/m1/0/0/0/0", "/tiles/", "/tiles/" "aaaaaaaaaaaaaaaaa/0/0/0"})
        EXPECT_EQ(RouteWebRequest("GET", unknown, "127.0.0.1:8642", 8642).status, 404) << unknown;
    // A vector map's own style, by the same ids.
    WebAnswer style = RouteWebRequest("GET", "/styles/m3", "localhost:8642", 8642);
    EXPECT_EQ((std::tuple{style.status, style.route, style.tile.id}), (std::tuple{200, WebRoute::mapStyle, "m3"}));
    for (const char* unknown : {"/styles/", "/styles/../Config.ini", "/styles/m3/", "/styles/M3"})
        EXPECT_EQ(RouteWebRequest("GET", unknown, "127.0.0.1:8642", 8642).status, 404) << unknown;
    // The recorded drives: the list, a drive by its id, one of its files by the name the list gave.
    EXPECT_EQ(RouteWebRequest("GET", "/drives", "127.0.0.1:8642", 8642).route, WebRoute::drives);
    WebAnswer drive = RouteWebRequest("GET", "/drives/d12", "127.0.0.1:8642", 8642);
    EXPECT_EQ((std::tuple{drive.route, drive.drive}), (std::tuple{WebRoute::drive, "d12"}));
    // A drive file may have a name with spaces and non-ASCII characters. Subfolders, "..", and a
    // backslash get 404.
    WebAnswer file = RouteWebRequest("GET", "/drives/d12/行程 1.gpx", "127.0.0.1:8642", 8642);
    EXPECT_EQ((std::tuple{file.route, file.drive, file.file}), (std::tuple{WebRoute::driveFile, "d12", "行程 1.gpx"}));
    for (const char* unknown : {"/drives/", "/drives/../Config.ini", "/drives/d1/", "/drives/d1/..", "/drives/D1",
                                "/drives/d1/a/b.gpx", "/drives/d1/..\\Config.ini"})
        EXPECT_EQ(RouteWebRequest("GET", unknown, "127.0.0.1:8642", 8642).status, 404) << unknown;
    // On port 80 browsers name no port: the bare names are this machine too, and still no other name.
    for (const char* host : {"127.0.0.1", "localhost", "127.0.0.1:80", "LOCALHOST:80"})
        EXPECT_EQ(RouteWebRequest("GET", "/", host, 80).status, 200) << host;
    for (const char* host : {"evil.example", "127.0.0.1:", "127.0.0.1:8080", "localhost:080"})
        EXPECT_EQ(RouteWebRequest("GET", "/", host, 80).status, 403) << host;
}

TEST(WebRoutes, FromTheNetworkAPairedDeviceReadsStrangersGetThePairingPageAndOtherNamesNothing) {
    auto ask = [](const char* method, std::string uri, bool paired, bool hostIsOurs = true,
                  const char* origin = "http://192.168.1.5:8642") {
        WebRequest r;
        r.method = method;
        r.uri = uri;
        r.host = "192.168.1.5:8642";
        r.port = 8642;
        r.fromNetwork = true;
        r.hostIsOurs = hostIsOurs;
        r.paired = paired;
        r.origin = origin;
        WebAnswer a = RouteWebRequest(r);
        return std::tuple{a.status, a.route};
    };
    using T = std::tuple<int, WebRoute>;
    // A stranger: the pairing page and what it needs, nothing else.
    EXPECT_EQ(ask("GET", "/", false), T(200, WebRoute::pairPage));
    EXPECT_EQ(ask("GET", "/index.html", false), T(200, WebRoute::pairPage));
    EXPECT_EQ(ask("GET", "/pair.js", false), T(200, WebRoute::pairScript));
    EXPECT_EQ(ask("GET", "/pair.css", false), T(200, WebRoute::pairStyle));
    EXPECT_EQ(ask("POST", "/pair", false), T(200, WebRoute::pair));
    for (const char* path : {"/events", "/app.js", "/app.css", "/maps", "/tiles/m1/0/0/0", "/styles/m1", "/nothing",
                             "/../Config.ini"})
        EXPECT_EQ(ask("GET", path, false), T(401, WebRoute::none)) << path;
    // Paired: the page's paths, reading only.
    EXPECT_EQ(ask("GET", "/", true), T(200, WebRoute::page));
    EXPECT_EQ(ask("GET", "/events", true), T(200, WebRoute::events));
    EXPECT_EQ(ask("HEAD", "/tiles/m1/1/1/1", true), T(200, WebRoute::tile));
    EXPECT_EQ(ask("GET", "/nothing", true), T(404, WebRoute::none));
    // A paired device is limited to reading: any other method on /events gets 405.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"})
        EXPECT_EQ(ask(method, "/events", true), T(405, WebRoute::none)) << method;
    // The pairing endpoint accepts only POST, so GET /pair gets 405.
    EXPECT_EQ(ask("GET", "/pair", false), T(405, WebRoute::none));
    // A name that is not one of this computer's addresses: nothing, paired or not (DNS rebinding).
    EXPECT_EQ(ask("GET", "/", true, false), T(403, WebRoute::none));
    EXPECT_EQ(ask("POST", "/pair", false, false), T(403, WebRoute::none));
    // Pairing only from the pairing page itself.
    for (const char* origin : {"", "null", "http://evil.example", "http://192.168.1.5:8643", "https://192.168.1.5:8642"})
        EXPECT_EQ(ask("POST", "/pair", false, true, origin), T(403, WebRoute::none)) << origin;
    EXPECT_EQ(ask("GET", "/" + std::string(2100, 'a'), true), T(414, WebRoute::none));

    // The address a Host names on the port served; names, other ports and anything odd are none.
    EXPECT_EQ(HostAddress("192.168.1.5:8642", 8642), "192.168.1.5");
    EXPECT_EQ(HostAddress("[fe80::1c2b:3a4d]:8642", 8642), "fe80::1c2b:3a4d");
    EXPECT_EQ(HostAddress("192.168.1.5", 80), "192.168.1.5");
    EXPECT_EQ(HostAddress("[2001:db8::5]", 80), "2001:db8::5");
    for (const char* host : {"192.168.1.5", "192.168.1.5:8643", "localhost:8642", "evil.example:8642", "1.2.3:8642",
                             "192.168.1.5.nip.io:8642", "[fe80::1%25eth0]:8642", "[]:8642", ":8642", ""})
        EXPECT_EQ(HostAddress(host, 8642), std::nullopt) << host;
}

// Both local and network requests carry fetchSite and fetchMode. A cross-site or same-site no-cors
// fetch of any data path is refused with 403.
TEST(WebRoutes, WhatABrowserSaysAnotherPageAskedForIsRefusedButALinkToThePage) {
    auto ask = [](const char* uri, const char* site, const char* mode, bool fromNetwork = false) {
        WebRequest r;
        r.method = "GET";
        r.uri = uri;
        r.host = fromNetwork ? "192.168.1.5:8642" : "127.0.0.1:8642";
        r.port = 8642;
        r.fromNetwork = fromNetwork;
        r.hostIsOurs = r.paired = true;
        r.fetchSite = site;
        r.fetchMode = mode;
        return RouteWebRequest(r).status;
    };
    // A page elsewhere (or on another port of this machine) fetching what only our page may read.
    for (const char* uri : {"/drives", "/drives/d1", "/events", "/maps", "/tiles/m1/0/0/0", "/app.js"})
        for (const char* site : {"cross-site", "same-site"})
            for (bool network : {false, true})
                EXPECT_EQ(ask(uri, site, "no-cors", network), 403) << uri << " " << site << " " << network;
    EXPECT_EQ(ask("/", "cross-site", "cors"), 403);
    // A link to the map followed from elsewhere opens it; the page's own requests and the user's own pass, as
    // does anything from no browser at all.
    EXPECT_EQ(ask("/", "cross-site", "navigate"), 200);
    EXPECT_EQ(ask("/drives", "cross-site", "navigate"), 403);
    EXPECT_EQ(ask("/drives/d1", "same-origin", "cors"), 200);
    EXPECT_EQ(ask("/events", "same-origin", "cors", true), 200);
    EXPECT_EQ(ask("/", "none", "navigate"), 200);
    EXPECT_EQ(ask("/maps", "", ""), 200);
}

// A route is loaded or ended only by the laptop's own page; every page reads it.
TEST(WebRoutes, OnlyTheLaptopsOwnPageLoadsOrEndsARouteAndEveryPageReadsIt) {
    // The lambda takes the Host as a parameter, so that the Origin and Host can be set to the same
    // non-loopback name.
    auto ask = [](const char* method, const char* uri, const char* origin, bool fromNetwork = false,
                  const char* host = "127.0.0.1:8642") {
        WebRequest r;
        r.method = method;
        r.uri = uri;
        r.host = fromNetwork ? "192.168.1.5:8642" : host;
        r.port = 8642;
        r.fromNetwork = fromNetwork;
        r.hostIsOurs = r.paired = true;
        r.origin = origin;
        WebAnswer a = RouteWebRequest(r);
        return std::tuple{a.status, a.route};
    };
    using T = std::tuple<int, WebRoute>;
    // Loading a route takes a POST whose Origin matches the loopback Host. Reading one is allowed
    // with any origin, from the network too.
    EXPECT_EQ(ask("POST", "/route?name=a.gpx&reversed=1", "http://127.0.0.1:8642"), T(200, WebRoute::routeLoad));
    EXPECT_EQ(ask("POST", "/route/end", "http://localhost:8642", false, "localhost:8642"), T(200, WebRoute::routeEnd));
    EXPECT_EQ(ask("GET", "/route", ""), T(200, WebRoute::route));
    EXPECT_EQ(ask("GET", "/route", "", true), T(200, WebRoute::route));
    // A page elsewhere posting a form, one with no origin, another port, another name, a paired phone.
    for (const char* origin : {"", "null", "http://evil.example", "http://127.0.0.1:8643", "http://localhost:8642"})
        EXPECT_EQ(ask("POST", "/route", origin), T(403, WebRoute::none)) << origin;
    // An Origin and Host that agree but name evil.example are still refused.
    EXPECT_EQ(ask("POST", "/route", "http://evil.example:8642", false, "evil.example:8642"), T(403, WebRoute::none));
    // From the network, POST to either route endpoint gets 405, not 403.
    EXPECT_EQ(ask("POST", "/route", "http://192.168.1.5:8642", true), T(405, WebRoute::none));
    EXPECT_EQ(ask("POST", "/route/end", "http://192.168.1.5:8642", true), T(405, WebRoute::none));
    EXPECT_EQ(ask("PUT", "/route", "http://127.0.0.1:8642"), T(405, WebRoute::none));
}

TEST(NetworkAddresses, APhoneIsOfferedWhatItCanReachIPv4FirstEachOnce) {
    std::vector<NetworkAddress> all = {{"fe80::1", "WLAN", true, true},      {"2001:db8::5", "WLAN", true, false},
                                       {"169.254.3.4", "以太网", false, true}, {"192.168.43.20", "WLAN", false, false},
                                       {"192.168.43.20", "WLAN 2", false, false}, {"10.0.0.7", "以太网", false, false}};
    std::vector<std::string> offered;
    for (const NetworkAddress& a : OfferedAddresses(all)) offered.push_back(PageAddressAt(a, 8642));
    EXPECT_EQ(offered, (std::vector<std::string>{"http://192.168.43.20:8642/", "http://10.0.0.7:8642/",
                                                 "http://[2001:db8::5]:8642/"}));
    // On port 80 the URL names no port.
    EXPECT_EQ(PageAddressAt({"192.168.43.20", "", false, false}, 80), "http://192.168.43.20/");
}

}  // namespace
}  // namespace qv
