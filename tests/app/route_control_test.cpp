// The route kept and followed: a file loaded is kept in its folder and named for Config.ini, a bad one changes
// nothing, a restart follows it again, and every page hears where the car is on it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/route_control.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

const char* kRoute = R"(<gpx><trk><name>上班</name><trkseg><trkpt lat="52.50" lon="13.40"/><trkpt lat="52.51" lon="13.40"/>
  </trkseg></trk></gpx>)";

// The route as a page opened now is told it.
std::string LastRoute(LiveFeed& feed) {
    std::string m = feed.Open()->Next(0).value_or("");
    return nlohmann::json::parse(m.substr(m.find("data: ") + 6))["route"].dump();
}

TEST(RouteControl, AFileLoadedIsKeptNamedAndFollowedABadOneChangesNothing) {
    TempDir dir;
    LiveFeed feed;
    std::string folder = dir.path() + "/Quorvane/Routes/";  // neither is there yet
    RouteControl routes(folder, feed, 50);
    EXPECT_EQ(routes.Load("not xml", "a.gpx", {}).substr(0, 20), std::string(text::kRouteNotXml).substr(0, 20));
    EXPECT_FALSE(routes.TakeKeys());
    EXPECT_FALSE(routes.Geometry());

    RouteChoice choice;
    choice.reversed = true;
    EXPECT_EQ(routes.Load(kRoute, "C:\\Users\\x\\上班<1>.gpx", choice), "");
    std::optional<RouteKeys> keys = routes.TakeKeys();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->file, folder + "上班_1_.gpx");
    EXPECT_TRUE(keys->choice.reversed);
    EXPECT_EQ(ReadWholeFile(keys->file), std::string(kRoute));
    EXPECT_FALSE(routes.TakeKeys()) << "told once";
    nlohmann::json geometry = nlohmann::json::parse(*routes.Geometry());
    EXPECT_EQ(geometry["name"], "上班");
    EXPECT_EQ(geometry["points"].size(), 2u);
    EXPECT_EQ(geometry["points"][0][1], 52.51) << "reversed";

    // A bad file now: the route before is still followed.
    EXPECT_NE(routes.Load("<gpx/>", "b.gpx", {}), "");
    EXPECT_TRUE(routes.Status());
    // Another file of the same name is kept beside it, the same one again is not copied twice.
    std::string other = std::string(kRoute).replace(std::string(kRoute).find("13.40"), 5, "13.41");
    EXPECT_EQ(routes.Load(other, "上班<1>.gpx", {}), "");
    EXPECT_EQ(routes.TakeKeys()->file, folder + "上班_1_ (2).gpx");
    EXPECT_EQ(routes.Load(kRoute, "上班<1>.gpx", {}), "");
    EXPECT_EQ(routes.TakeKeys()->file, folder + "上班_1_.gpx");

    // Followed: every page hears the car's place; ended: Config.ini forgets it, the pages hear null.
    RouteFix fix;
    fix.ms = 1000;
    fix.lat = 52.505;
    fix.lon = 13.40;
    routes.OnFix(fix);
    nlohmann::json status = nlohmann::json::parse(LastRoute(feed));
    EXPECT_NEAR(status["doneM"].get<double>(), 556, 2);
    routes.End();
    EXPECT_EQ(routes.TakeKeys()->file, "");
    EXPECT_EQ(LastRoute(feed), "null");
    EXPECT_TRUE(routes.OnFix(fix).empty());
}

TEST(RouteControl, ARestartFollowsTheKeptFileAgainAndADatumFoundIsKept) {
    TempDir dir;
    LiveFeed feed;
    RouteControl routes(dir.path() + "/Routes/", feed, 50);
    EXPECT_EQ(routes.Restore("", {}), "");
    EXPECT_EQ(routes.Restore(dir.path() + "/gone.gpx", {}), text::Fill(text::kRouteGone, dir.path() + "/gone.gpx"));
    ASSERT_TRUE(WriteWholeFile(dir.path() + "/kept.gpx", kRoute));
    EXPECT_EQ(routes.Restore(dir.path() + "/kept.gpx", {}), "");
    EXPECT_TRUE(routes.Status());
    EXPECT_FALSE(routes.TakeKeys()) << "Config.ini names it already";
    EXPECT_EQ(RouteControl::KeptName("../x/..."), "route.gpx");
    EXPECT_EQ(RouteControl::KeptName("trip.KML"), "trip.KML");
    EXPECT_EQ(RouteControl::KeptName("trip"), "trip.gpx");
}

}  // namespace
}  // namespace qv
