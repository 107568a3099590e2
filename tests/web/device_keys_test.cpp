/*
 * Tests of DeviceKeys driven by ScriptedSecrets, whose random bytes and digest the tests control
 * and can make fail. An offer draws a secret and a six-digit code from those bytes. Pair with the
 * code or the secret, before the offer expires and within its tries, returns a token that Admit
 * maps back to a device id. The device file is checked for what it keeps across a restart, and for
 * how a file that cannot be written or read is handled. The last test checks the device-name and
 * UTC-time helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "support/temp_dir.h"
#include "web/device_keys.h"

namespace qv {
namespace {

using test::TempDir;

// Random bytes as scripted (then counting up), a stand-in digest, and a switch for each to fail.
class ScriptedSecrets final : public Secrets {
public:
    // Each script entry is appended whole, then counting bytes once the script is empty; the
    // result is cut to the size asked for, so the tail of an entry longer than the remaining need
    // is lost rather than kept for the next call.
    std::optional<std::string> Random(size_t bytes) override {
        if (randomFails) return std::nullopt;
        std::string out;
        while (out.size() < bytes) {
            if (!script.empty()) {
                out += script.front();
                script.pop_front();
            } else {
                out += static_cast<char>(next++);
            }
        }
        // For example, a 4-byte request met by a 16-byte entry returns its first four bytes and
        // drops the other twelve.
        return out.substr(0, bytes);
    }
    // Used where a token is hashed before it is stored or compared, so hashFails shows what Admit
    // does when no digest can be had.
    std::optional<std::string> Sha256(std::string_view data) override {
        if (hashFails) return std::nullopt;
        // Not SHA-256, but as good for these tests: a different 32 bytes for each text.
        std::string out(32, '\0');
        // A multiply-and-xor mix over the whole text, repeated for each of the 32 output bytes
        // with the byte index folded in, so that equal texts give equal output and texts that
        // differ give different output.
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < 32; ++i) {
            for (char c : data) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            h = (h ^ i) * 1099511628211ull;
            out[i] = static_cast<char>(h >> 56);
        }
        return out;
    }
    // Consumed from the front, one entry per round of the while loop in Random.
    std::deque<std::string> script;
    // Wraps after 255 because it is an unsigned char, so long runs of counting bytes repeat.
    unsigned char next = 1;
    bool randomFails = false, hashFails = false;
};

// The four bytes of a value in the machine's own byte order, to script a 32-bit random draw
// exactly.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

constexpr int64_t kNow = 1765600000000;  // 2025-12-13

TEST(DeviceKeys, ACodePairsOneDeviceOnceWithinFiveMinutesAndFiveTriesFromAnywhere) {
    ScriptedSecrets secrets;
    DeviceKeys keys(secrets, "");
    // With no offer open, a code is refused as expired, not as wrong.
    EXPECT_EQ(keys.Pair("000000", "", "x", kNow).outcome, PairingOutcome::expired) << "no offer open";
    // A draw above the last whole million is drawn again: every code as likely as another.
    secrets.script = {std::string(16, 'S'), Le32(4294000000u), Le32(1234567u)};
    // The 16 'S' bytes become the secret; 4294000000 lies above the last whole million a 32-bit
    // draw can fill, so it is drawn again, and 1234567 gives the code 1234567 mod 1000000 =
    // 234567.
    std::optional<PairingOffer> offer = keys.Offer(kNow);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->code, "234567");
    // The secret is the 16 'S' bytes in hex, each 0x53 written as "53", so 32 characters.
    EXPECT_EQ(offer->secret, "53535353535353535353535353535353");
    EXPECT_EQ(offer->expiresAtMs, kNow + DeviceKeys::kOfferMs);

    // The loop leaves exactly one try, which the wrong secret below uses up.
    for (int i = 0; i < DeviceKeys::kMostTries - 1; ++i)
        EXPECT_EQ(keys.Pair("234568", "", "guess", kNow).outcome, PairingOutcome::wrong);
    EXPECT_EQ(keys.Pair("", "53535353535353535353535353535354", "guess", kNow).outcome, PairingOutcome::wrong)
        << "a wrong secret is a try too";
    EXPECT_FALSE(keys.OpenOffer(kNow)) << "five wrong tries end it";
    EXPECT_EQ(keys.Pair("234567", "", "phone", kNow).outcome, PairingOutcome::expired) << "the right code too";

    // A new offer: four wrong tries leave it open, and the right code then pairs, once.
    secrets.script = {std::string(16, 'T'), Le32(42u)};
    offer = keys.Offer(kNow);
    ASSERT_EQ(offer->code, "000042");
    // The code is matched as six digits exactly: "42" without its zeros, a seventh digit, the next
    // number and an empty code are all wrong and each spends a try, four in all.
    for (const char* wrong : {"42", "0000420", "000043", ""}) EXPECT_EQ(keys.Pair(wrong, "", "g", kNow).outcome, PairingOutcome::wrong);
    PairingResult paired = keys.Pair("000042", "", "Pixel 7 · Chrome", kNow + 1000);
    ASSERT_EQ(paired.outcome, PairingOutcome::paired);
    // The token is kTokenBytes random bytes in lowercase hex, two characters per byte.
    EXPECT_EQ(paired.token.size(), 2 * DeviceKeys::kTokenBytes);
    EXPECT_EQ(paired.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A successful pairing closes the offer, so the same code cannot pair a second device.
    EXPECT_EQ(keys.Pair("000042", "", "another", kNow + 2000).outcome, PairingOutcome::expired) << "one device only";
    EXPECT_EQ(keys.Admit(paired.token, kNow + 3000), paired.id);
    // A token of the right length that was never handed out, and the real token missing its first
    // character, are both refused.
    EXPECT_EQ(keys.Admit(std::string(64, '0'), kNow), std::nullopt);
    EXPECT_EQ(keys.Admit(paired.token.substr(1), kNow), std::nullopt);

    // The secret from a QR code, until the five minutes are up and not a millisecond after.
    secrets.script = {std::string(16, 'U'), Le32(7u)};
    offer = keys.Offer(kNow);
    // expiresAtMs is the first instant at which the offer is dead, so the test of time is strictly
    // before it.
    EXPECT_EQ(keys.Pair("", offer->secret, "tablet", kNow + DeviceKeys::kOfferMs).outcome, PairingOutcome::expired);
    offer = keys.Offer(kNow);
    // A new offer is taken because the expired attempt above leaves none to use.
    EXPECT_EQ(keys.Pair("", offer->secret, "tablet", kNow + DeviceKeys::kOfferMs - 1).outcome, PairingOutcome::paired);
    EXPECT_EQ(keys.Devices().size(), 2u);

    // No random bytes: no offer, and no token made of nothing.
    offer = keys.Offer(kNow);
    // The code from the offer just taken still matches, but with no random bytes no token can be
    // drawn, so Pair gives failed instead of paired.
    secrets.randomFails = true;
    EXPECT_FALSE(keys.Offer(kNow));
    EXPECT_EQ(keys.Pair(offer->code, "", "x", kNow).outcome, PairingOutcome::failed);
}

TEST(DeviceKeys, TheFileKeepsHashesNamesAndTimesAcrossARestartAndNeverAToken) {
    TempDir dir;
    std::string file = dir.File("Devices.json");
    ScriptedSecrets secrets;
    std::string phone, tablet;
    {
        DeviceKeys keys(secrets, file);
        // A missing file counts as a successful load with no devices.
        ASSERT_TRUE(keys.Load()) << "no file yet: no device";
        phone = keys.Pair(keys.Offer(kNow)->code, "", "Pixel 7 · Chrome", kNow).token;
        tablet = keys.Pair(keys.Offer(kNow)->code, "", " iPad\x01 · Safari ", kNow + 60000).token;
        ASSERT_FALSE(phone.empty());
        ASSERT_FALSE(tablet.empty());
    }
    // Only digests of the tokens are written, so neither token appears anywhere in the file text.
    std::string text = *ReadWholeFile(file);
    EXPECT_EQ(text.find(phone), std::string::npos);
    EXPECT_EQ(text.find(tablet), std::string::npos);
    EXPECT_NE(text.find("\"paired\": \"2025-12-13T04:26:40Z\""), std::string::npos) << text;

    DeviceKeys again(secrets, file);
    ASSERT_TRUE(again.Load());
    // Admitting the phone two minutes later moves its last-seen time, checked below.
    std::optional<std::string> phoneId = again.Admit(phone, kNow + 120000), tabletId = again.Admit(tablet, kNow);
    ASSERT_TRUE(phoneId && tabletId);
    std::vector<PairedDevice> listed = again.Devices();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Pixel 7 · Chrome");
    EXPECT_EQ(listed[1].name, "iPad · Safari") << "a name printable and trimmed";
    EXPECT_EQ(listed[0].lastSeenMs, kNow + 120000);

    // A sight is written only now and then, never by the request itself; a rename and a removal at once.
    EXPECT_EQ(ReadWholeFile(file), text);
    // Admit only records the sighting in memory; the file stays as it was until SaveIfChanged.
    again.Admit(phone, kNow + DeviceKeys::kSeenSaveMs + 1000);  // the file keeps whole seconds
    EXPECT_EQ(ReadWholeFile(file), text);
    // Past kSeenSaveMs, the pending sighting is written.
    EXPECT_TRUE(again.SaveIfChanged(kNow + DeviceKeys::kSeenSaveMs + 1000));
    EXPECT_NE(ReadWholeFile(file), text);
    EXPECT_TRUE(again.Rename(*phoneId, "仪表台手机"));
    EXPECT_FALSE(again.Rename(*phoneId, "  ")) << "no empty name";
    // version rises on a change such as a removal, so a reader can tell the list moved.
    uint64_t before = again.version();
    EXPECT_TRUE(again.Remove(*tabletId));
    EXPECT_GT(again.version(), before);
    EXPECT_FALSE(again.Admit(tablet, kNow)) << "removed: refused at once";
    EXPECT_FALSE(again.Remove(*tabletId));

    DeviceKeys third(secrets, file);
    ASSERT_TRUE(third.Load());
    ASSERT_EQ(third.Devices().size(), 1u);
    EXPECT_EQ(third.Devices()[0].name, "仪表台手机");
    EXPECT_EQ(third.Devices()[0].lastSeenMs, kNow + DeviceKeys::kSeenSaveMs + 1000);
    EXPECT_FALSE(third.Admit(tablet, kNow));

    // A broken file is no device (the phone pairs again), and an entry that is not whole is passed over.
    dir.Write("Devices.json", "{\"devices\": [");
    // A file that is not whole JSON fails the load and leaves no devices in memory.
    EXPECT_FALSE(third.Load());
    EXPECT_TRUE(third.Devices().empty());
    // Of these three entries only the 64-character id survives: an id like a path and a bare
    // number are dropped, and month 13 is no date, so pairedAtMs becomes 0.
    dir.Write("Devices.json", "{\"devices\": [{\"id\": \"../Config.ini\"}, {\"id\": \"" + std::string(64, 'a') +
                                  "\", \"paired\": \"2025-13-01T00:00:00Z\"}, 7]}");
    EXPECT_TRUE(third.Load());
    ASSERT_EQ(third.Devices().size(), 1u);
    EXPECT_EQ(third.Devices()[0].pairedAtMs, 0) << "a date that is none";
}

TEST(DeviceKeys, AFileThatCannotBeWrittenLeavesTheDevicesForThisRun) {
    TempDir dir;
    ScriptedSecrets secrets;
    // The folder does not exist, so every save fails while pairing and admitting still work from
    // memory.
    DeviceKeys keys(secrets, dir.File("missing folder/Devices.json"));
    PairingResult paired = keys.Pair(keys.Offer(kNow)->code, "", "phone", kNow);
    ASSERT_EQ(paired.outcome, PairingOutcome::paired);
    EXPECT_FALSE(keys.lastSaveOk());
    EXPECT_TRUE(keys.Admit(paired.token, kNow));
    secrets.hashFails = true;
    // Admit must hash the token to compare it, so with no digest every token is refused.
    EXPECT_FALSE(keys.Admit(paired.token, kNow)) << "no digest: nobody let in";
}

TEST(DeviceKeys, AnUnwritableFileIsTriedOnceInTenMinutesNotOnEveryRequest) {
    TempDir dir;
    ScriptedSecrets secrets;
    // Every write counts and fails, so the number of writes shows how often a save is tried.
    struct CountedSteps final : FileSteps {
        int writes = 0;
        bool Write(const std::string&, std::initializer_list<std::string_view>) override { return ++writes, false; }
        bool Flush(const std::string&) override { return false; }
        bool Replace(const std::string&, const std::string&) override { return false; }
        bool FlushFolderOf(const std::string&) override { return false; }
        void Discard(const std::string&) override {}
    } steps;
    DeviceKeys keys(secrets, dir.File("Devices.json"), steps);
    PairingResult paired = keys.Pair(keys.Offer(kNow)->code, "", "phone", kNow);
    ASSERT_EQ(paired.outcome, PairingOutcome::paired);
    EXPECT_EQ(steps.writes, 1);
    // Starting past kSeenSaveMs makes each sighting due to be saved on the first tick.
    int64_t t = kNow + DeviceKeys::kSeenSaveMs + 1;
    for (int i = 0; i < 200; ++i, t += 1000) {
        EXPECT_TRUE(keys.Admit(paired.token, t));
        keys.SaveIfChanged(t);  // the window's tick
    }
    EXPECT_EQ(steps.writes, 2) << "one try in the 200 s, failed, and not again before ten minutes";
    // Once kSeenSaveMs has passed since the failed try, the pending sighting is tried once more.
    keys.SaveIfChanged(t + DeviceKeys::kSeenSaveMs);
    EXPECT_EQ(steps.writes, 3);
}

TEST(DeviceKeys, AFileThatCannotBeReadIsReadAgainAndMovedAsideRatherThanWrittenOver) {
    TempDir dir;
    ScriptedSecrets secrets;
    std::string file = dir.File("Devices.json");
    std::string known;
    {
        DeviceKeys keys(secrets, file);
        ASSERT_TRUE(keys.Load());
        known = keys.Pair(keys.Offer(kNow)->code, "", "Pixel 7 · Chrome", kNow).token;
    }
    const std::string good = *ReadWholeFile(file);
    // Unreadable at start (held, or broken): the next pairing finds it readable again and keeps its device.
    dir.Write("Devices.json", "{\"devices\": [");
    // A load that fails does not stop pairing; the file is read again before it is written.
    DeviceKeys keys(secrets, file);
    EXPECT_FALSE(keys.Load());
    dir.Write("Devices.json", good);
    // The restored file is read at this save, so its phone is merged with the new tablet instead
    // of being written over.
    std::string added = keys.Pair(keys.Offer(kNow)->code, "", "iPad · Safari", kNow).token;
    EXPECT_TRUE(keys.Admit(known, kNow)) << "the file's device kept";
    EXPECT_EQ(keys.Devices().size(), 2u);
    EXPECT_EQ(keys.movedAside(), "");
    // Still unreadable when the devices are written: moved aside, whole, never written over.
    dir.Write("Devices.json", "{\"devices\": [ broken");
    // This file is still broken when the pairing saves, so it is renamed with ".bad" and a fresh
    // file holding the one new device is written in its place.
    DeviceKeys third(secrets, file);
    EXPECT_FALSE(third.Load());
    third.Pair(third.Offer(kNow)->code, "", "phone", kNow);
    EXPECT_EQ(third.movedAside(), file + ".bad");
    EXPECT_EQ(ReadWholeFile(file + ".bad"), "{\"devices\": [ broken");
    EXPECT_TRUE(third.lastSaveOk());
    EXPECT_EQ(DeviceKeys::ParseFile(*ReadWholeFile(file))->size(), 1u);
}

TEST(DeviceKeys, NamesAndTimesAsShown) {
    // From an Android agent the model before " Build/" is joined to the browser name.
    EXPECT_EQ(DeviceNameFrom("Mozilla/5.0 (Linux; Android 14; Pixel 7 Build/UQ1A) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/120.0 Mobile Safari/537.36"),
              "Pixel 7 · Chrome");
    EXPECT_EQ(DeviceNameFrom("Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36"),
              "Android · Chrome") << "the model the browser hides";
    EXPECT_EQ(DeviceNameFrom("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                             "Gecko) Version/17.0 Mobile/15E148 Safari/604.1"),
              "iPhone · Safari");
    // Edg marks Edge even though Chrome also appears in the agent.
    EXPECT_EQ(DeviceNameFrom("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120 Safari/537.36 Edg/120"),
              "Windows · Edge");
    // HeadlessChrome is named Chrome, and X11 with Linux is named Linux.
    EXPECT_EQ(DeviceNameFrom("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 HeadlessChrome/156.0 Safari/537.36"),
              "Linux · Chrome");
    EXPECT_EQ(DeviceNameFrom(""), "设备");
    // A run of 300 "(" yields no model or browser and falls back to the default name, so its
    // length matches that name.
    EXPECT_EQ(DeviceNameFrom(std::string(300, '(')).size(), std::string("设备").size());

    EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
    // The 999 ms are dropped; only whole seconds are written.
    EXPECT_EQ(IsoUtc(951782400999), "2000-02-29T00:00:00Z");
    EXPECT_EQ(ParseIsoUtc("2000-02-29T00:00:00Z"), 951782400000);
    // Refused: a leap day in a year that has none, hour 24, no Z, a one-digit month, a trailing
    // space and an empty text.
    for (const char* bad : {"2001-02-29T00:00:00Z", "2000-02-29T24:00:00Z", "2000-02-29T00:00:00", "2000-2-29T00:00:00Z",
                            "2000-02-29T00:00:00Z ", ""})
        EXPECT_EQ(ParseIsoUtc(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qv
