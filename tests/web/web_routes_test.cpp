#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "web/web_routes.h"

namespace qv {
namespace {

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
    EXPECT_EQ(RouteWebRequest("GET", "/tiles/m1/30/1073741823/0", "127.0.0.1:8642", 8642).status, 200);
    EXPECT_EQ(RouteWebRequest("GET", "/maps", "127.0.0.1:8642", 8642).route, WebRoute::maps);
    for (const char* bad : {"/tiles/m1/31/0/0", "/tiles/m1/99999999999/0/0", "/tiles/m1/2/4/0", "/tiles/m1/2/0/4",
                            "/tiles/m1/2/-1/0", "/tiles/m1/2/+1/0", "/tiles/m1/2/1.0/0", "/tiles/m1/2//0",
                            "/tiles/m1/1/0/99999999999", "/tiles/m1/x/0/0"})
        EXPECT_EQ(RouteWebRequest("GET", bad, "127.0.0.1:8642", 8642).status, 400) << bad;
    for (const char* unknown : {"/tiles/../../Config.ini", "/tiles/..%2f..%2fConfig.ini/0/0/0", "/tiles/M1/0/0/0",
                                "/tiles/m1/0/0", "/tiles/m1/0/0/0/0", "/tiles/", "/tiles/" "aaaaaaaaaaaaaaaaa/0/0/0"})
        EXPECT_EQ(RouteWebRequest("GET", unknown, "127.0.0.1:8642", 8642).status, 404) << unknown;
    // A vector map's own style, by the same ids.
    WebAnswer style = RouteWebRequest("GET", "/styles/m3", "localhost:8642", 8642);
    EXPECT_EQ((std::tuple{style.status, style.route, style.tile.id}), (std::tuple{200, WebRoute::mapStyle, "m3"}));
    for (const char* unknown : {"/styles/", "/styles/../Config.ini", "/styles/m3/", "/styles/M3"})
        EXPECT_EQ(RouteWebRequest("GET", unknown, "127.0.0.1:8642", 8642).status, 404) << unknown;
    // On port 80 browsers name no port: the bare names are this machine too, and still no other name.
    for (const char* host : {"127.0.0.1", "localhost", "127.0.0.1:80", "LOCALHOST:80"})
        EXPECT_EQ(RouteWebRequest("GET", "/", host, 80).status, 200) << host;
    for (const char* host : {"evil.example", "127.0.0.1:", "127.0.0.1:8080", "localhost:080"})
        EXPECT_EQ(RouteWebRequest("GET", "/", host, 80).status, 403) << host;
}

}  // namespace
}  // namespace qv
