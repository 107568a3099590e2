/*
 * Drives Replay over recorded receiver captures and checks the journal of commands it emits. Each
 * capture must match its stored golden journal, and feeding the text in slices of any size must
 * give the same fixes, track and KML. The tests also check that the track is named by the first
 * valid fix in the set time zone, that comment lines are dropped, and that time zone and eye
 * height come from the settings. Journal gathers the emitted lines into one string, and
 * FixesAndTrack keeps only camera moves, track points and markers, so runs that differ in other
 * lines still compare equal.
 */
#include <gtest/gtest.h>

#include "gps/nmea.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "app/replay.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// QV_CAPTURES_DIR is a compile-time definition; every test reads its .log captures from that
// folder.
std::filesystem::path Captures() { return std::filesystem::path(QV_CAPTURES_DIR); }

// A file that must be there: its absence fails the test instead of reading nothing.
std::string Contents(const std::string& path) {
    std::optional<std::string> text = ReadWholeFile(path);
    EXPECT_TRUE(text.has_value()) << "cannot read " << path;
    // A failed read has already marked the test failed through the non-fatal EXPECT; returning an
    // empty string lets the test go on and report further mismatches.
    return text.value_or("");
}

std::string Journal(const std::string& text, const ReplayOptions& options, ReplayResult* result = nullptr) {
    std::string out;
    // Each emitted line is appended with a newline after it, so the text ends in one whenever
    // anything was emitted and is empty when nothing was.
    ReplayResult r = Replay(text, options, [&](std::string_view line) { (out += line) += '\n'; });
    // The result is copied out only when a pointer is given, so callers that need just the text
    // can pass nothing.
    if (result) *result = r;
    return out;
}

// The golden journals must match output made with exactly these values: EyeHigh and TimeZone show
// up in the journal text, so changing any of them changes every comparison below.
ReplayOptions Defaults() {
    ReplayOptions o;
    o.settings.EyeHigh = 5000;
    o.settings.TimeZone = 8;
    o.settings.PrecisionInTrack = 0.0005;
    return o;
}

TEST(Replay, EveryCaptureGivesItsGoldenJournal) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Captures())) {
        // Only .log files are captures; any other file in the folder is skipped and does not count
        // toward the total.
        if (entry.path().extension() != ".log") continue;
        SCOPED_TRACE(entry.path().filename().string());
        // The golden file has the capture's name with the extension swapped, e.g. bt451.log is
        // checked against tests/replay/golden/bt451.journal.
        std::string golden = (std::filesystem::path(QV_SOURCE_DIR) / "tests" / "replay" / "golden" /
                              entry.path().filename().replace_extension(".journal"))
                                 .string();
        std::optional<std::string> expected = ReadWholeFile(golden);
        ASSERT_TRUE(expected) << golden;
        EXPECT_EQ(Journal(ReceiverText(Contents(entry.path().string())), Defaults()), *expected);
        ++compared;
    }
    // Without this count, a captures folder that lost files, or a loop that found none, would pass
    // with nothing compared.
    EXPECT_EQ(compared, 7);
}

// What a replay decided: every camera move and every track point, in order.
std::vector<std::string> FixesAndTrack(const std::string& journal) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < journal.size()) {
        // Journal ends every line with a newline, so each find lands inside the string and the
        // loop advances past it.
        size_t end = journal.find('\n', at);
        std::string line = journal.substr(at, end - at);
        // rfind with a start position of 0 only tests whether the line begins with the prefix.
        if (line.rfind("earth setViewParams", 0) == 0 || line.rfind("track ", 0) == 0 || line.rfind("marker", 0) == 0)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

TEST(Replay, ReadsCutAtAnyByteGiveTheSameFixesAndTrack) {
    for (const char* name : {"haicom-305N.log", "bt451.log", "holux-gm-210.log"}) {
        SCOPED_TRACE(name);
        std::string text = ReceiverText(Contents((Captures() / name).string()));
        ReplayOptions options = Defaults();
        // The reference run and every split run share these options; only bytesPerTick and the KML
        // path change inside the loop.
        options.settings.PrecisionInTrack = 0.0001;
        options.record = true;
        test::TempDir dir;
        options.kmlFile = dir.File("reference.kml");
        ReplayResult reference;
        std::vector<std::string> expected = FixesAndTrack(Journal(text, options, &reference));
        std::string referenceKml = Contents(options.kmlFile);
        // Replay is handed n bytes a tick, so across 1 to 600 each sentence is cut at every
        // possible place. Every run must match the reference's fixes, track point count and KML
        // bytes.
        for (size_t n = 1; n <= 600; ++n) {
            options.bytesPerTick = n;
            options.kmlFile = dir.File("split.kml");
            ReplayResult result;
            ASSERT_EQ(FixesAndTrack(Journal(text, options, &result)), expected) << n << " bytes a tick";
            ASSERT_EQ(result.trackPoints, reference.trackPoints);
            ASSERT_EQ(Contents(options.kmlFile), referenceKml) << n << " bytes a tick";
        }
    }
}

TEST(Replay, TheTrackIsDatedByTheLogsFirstValidFixInTheConfiguredTimeZone) {
    test::TempDir dir;
    ReplayOptions options = Defaults();
    options.record = true;
    options.kmlFile = dir.File("t.kml");
    // The first sentence has status V, so it is not a valid fix; the track is dated by the second,
    // 23:59:59 UTC on 311299, which at +8 becomes 2000-01-01 07:59:59.
    std::string log = NmeaSentence("GPRMC,235958,V,4807.038,N,01131.000,E,022.4,084.4,311299,003.1,W") + "\r\n" +
                      NmeaSentence("GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,311299,003.1,W") + "\r\n";
    Journal(log, options);
    EXPECT_NE(Contents(options.kmlFile).find("<name>Track 2000-01-01 07:59:59</name>"), std::string::npos)
        << "the valid fix at 23:59:59 UTC on the last day of 1999, at +8";
    // At -5 the same fix moves back instead: 23:59:59 minus 5 h is 18:59:59, still 31 December
    // 1999.
    options.settings.TimeZone = -5;
    Journal(log, options);
    EXPECT_NE(Contents(options.kmlFile).find("<name>Track 1999-12-31 18:59:59</name>"), std::string::npos);
}

TEST(Replay, CommentLinesAreNotReceiverOutputAndAnEmptyLogSaysNothing) {
    // Lines starting with # are dropped together with their line break, including the final #last,
    // which has none; other lines keep their own CR LF or LF.
    EXPECT_EQ(ReceiverText("# header\n$GPGGA,1\r\n#mid\n$GPRMC,2\n#last"), "$GPGGA,1\r\n$GPRMC,2\n");
    ReplayResult result;
    EXPECT_EQ(Journal("", Defaults(), &result), "");
    EXPECT_EQ(result.ticks, 0u);
    EXPECT_EQ(Journal("# only a comment\n", Defaults()), "");
}

TEST(Replay, TheTimeZoneAndEyeHeightComeFromTheSettings) {
    // 123519 UTC at -5 gives 07:35:19. 4807.038 N is 48 degrees plus 7.038/60, i.e. 48.1173, and
    // 01131.000 E is 11 degrees plus 31/60, i.e. 11.5167.
    const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    ReplayOptions options = Defaults();
    options.settings.TimeZone = -5;
    options.settings.EyeHigh = 1234;
    std::string journal = Journal(rmc, options);
    EXPECT_NE(journal.find("text lblTime 07:35:19\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("earth setViewParams 48.1173 11.5167 1234 0 0 0 100\n"), std::string::npos) << journal;
    options.settings.TrackTempFile = "temp.kml";
    options.record = true;
    test::TempDir dir;
    options.kmlFile = dir.File("t.kml");
    journal = Journal(rmc, options);
    // With recording on, the point is journaled as lon,lat,altitude, followed by the command that
    // opens TrackTempFile.
    EXPECT_NE(journal.find("track 11.5167,48.1173,0\nearth OpenFile temp.kml\n"), std::string::npos) << journal;
}

}  // namespace
}  // namespace qv
