/*
 * Tests how the tile URL and the other map settings reach the page. TileOrigins turns a tile URL
 * template into the space-separated origins a Content-Security-Policy header can list. It expands
 * a single letter or digit range in the host and returns an empty string for anything that could
 * alter the header or name another scheme. PageSettingsFor turns AppSettings into page settings,
 * falling back to the OpenStreetMap URL and attribution, a max zoom of 19, WGS84 and night "off"
 * when a value is unusable. WebPortFor and PageAddress choose the port and the loopback address.
 */
#include "web/page_settings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PageSettings, TileOriginsSpellOutSubdomainsAndRefuseWhatCouldBreakThePolicy) {
    // Only scheme, host and port are kept; the path and its placeholders are dropped.
    EXPECT_EQ(TileOrigins("https://tile.openstreetmap.org/{z}/{x}/{y}.png"), "https://tile.openstreetmap.org");
    // A {a-c} range in the host becomes one origin per letter: a, b and c.
    EXPECT_EQ(TileOrigins("https://{a-c}.tile.example.org/{z}/{x}/{y}.png"),
              "https://a.tile.example.org https://b.tile.example.org https://c.tile.example.org");
    // A digit range works the same way: webrd0{1-4} gives webrd01 through webrd04.
    EXPECT_EQ(TileOrigins("https://webrd0{1-4}.is.autonavi.com/appmaptile?x={x}&y={y}&z={z}"),
              "https://webrd01.is.autonavi.com https://webrd02.is.autonavi.com https://webrd03.is.autonavi.com "
              "https://webrd04.is.autonavi.com");
    EXPECT_EQ(TileOrigins("http://127.0.0.1:9000/{z}/{x}/{y}.png"), "http://127.0.0.1:9000");
    // Anything that could end the header's policy, add a source or reach another scheme is no origin.
    for (const char* bad : {"", "ftp://x.org/{z}/{x}/{y}", "https:///{z}", "https://a.org; script-src *//{z}",
                            "https://a b.org/{z}/{x}/{y}", "https://a.org\r\nX: y/{z}", "https://{c-a}.x.org/",
                            "https://{a-c}{1-2}.x.org/", "https://{a-c}.x.org}/{z}", "https://{abc}.x.org/", "https://*.x.org/{z}",
                            "javascript:alert(1)//{z}{x}{y}"})
        EXPECT_EQ(TileOrigins(bad), "") << bad;
}

TEST(PageSettings, ABadValueGivesTheDefaultNotABrokenPage) {
    AppSettings s;
    s.TileUrl = "https://{a-c}.tiles.example.org/{z}/{x}/{y}.png";
    s.TileAttribution = "&copy; Example";
    s.TileMaxZoom = 18;
    // The datum is matched without regard to case or hyphen: "gcj-02" becomes "GCJ02".
    s.TileDatum = "gcj-02";
    PageSettings page = PageSettingsFor(s);
    EXPECT_EQ(page.tileUrl, s.TileUrl);
    EXPECT_EQ(page.attribution, "&copy; Example");
    EXPECT_EQ(page.maxZoom, 18);
    EXPECT_EQ(page.datum, "GCJ02");

    // No placeholders, a quote that could end an attribute, and a file: URL each give the default
    // URL. The attribution is replaced along with the URL.
    for (const char* bad : {"", "https://example.org/tiles.png", "https://example.org/{z}/{x}/{y}.png\"><b>",
                            "file:///C:/tiles/{z}/{x}/{y}.png"}) {
        s.TileUrl = bad;
        page = PageSettingsFor(s);
        EXPECT_EQ(page.tileUrl, kOsmTileUrl) << bad;
        EXPECT_EQ(page.attribution, kOsmAttribution) << "another provider's attribution is not put under OSM's tiles";
    }
    // The {-y} placeholder is accepted as it stands.
    s.TileUrl = "https://example.org/{z}/{x}/{-y}.png";  // TMS rows
    EXPECT_EQ(PageSettingsFor(s).tileUrl, s.TileUrl);
    // A max zoom of 0, 23 or -5 falls back to 19, while 18 was kept above.
    for (int zoom : {0, 23, -5}) {
        s.TileMaxZoom = zoom;
        EXPECT_EQ(PageSettingsFor(s).maxZoom, 19);
    }
    s.TileDatum = "WGS-84";
    EXPECT_EQ(PageSettingsFor(s).datum, "WGS84");
    s.TileDatum = "bd09";  // not one the page knows: drawn unshifted
    EXPECT_EQ(PageSettingsFor(s).datum, "WGS84");
    // Night is trimmed and matched without case for "auto". "1" means on, and anything else, even
    // "yes" or empty, means off.
    for (auto [night, page] : {std::pair{"auto", "auto"}, {" Auto ", "auto"}, {"1", "on"}, {"0", "off"}, {"", "off"},
                               {"yes", "off"}})
    {
        s.Night = night;
        EXPECT_EQ(PageSettingsFor(s).night, page) << night;
    }

    // Ports 1 through 65535 are used as given; 0, 65536 and -1 fall back to 8642.
    for (auto [port, used] : {std::pair{8642, 8642}, {1, 1}, {65535, 65535}, {0, 8642}, {65536, 8642}, {-1, 8642}}) {
        s.WebPort = port;
        EXPECT_EQ(WebPortFor(s), used) << port;
    }
    EXPECT_EQ(PageAddress(8643), "http://127.0.0.1:8643/");
}

}  // namespace
}  // namespace qv
