// [GPS] Source: the network receivers, as the user writes them.
#include "gps/gps_source.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qv {
namespace {

// On a refusal it records a failure that names the text and the numeric error, then returns a
// default tuple so the test carries on.
std::tuple<SourceKind, std::string, int> Parsed(std::string_view text) {
    auto r = ParseGpsSource(text);
    if (auto* bad = std::get_if<SourceError>(&r)) {
        ADD_FAILURE() << text << " refused: " << static_cast<int>(*bad);
        return {};
    }
    const GpsSource& s = std::get<GpsSource>(r);
    return {s.kind, s.host, s.port};
}

TEST(GpsSource, TheFourKindsAndTheSerialPortAsUsersWriteThem) {
    // Empty or blank text means the serial port, with no host and port 0.
    EXPECT_EQ(Parsed(""), (std::tuple{SourceKind::serial, std::string(), 0}));
    EXPECT_EQ(Parsed("  "), (std::tuple{SourceKind::serial, std::string(), 0}));
    EXPECT_EQ(Parsed("tcp://192.168.43.1:50000"), (std::tuple{SourceKind::tcp, std::string("192.168.43.1"), 50000}));
    // The scheme is matched regardless of case and surrounding spaces are trimmed.
    EXPECT_EQ(Parsed(" TCP://phone.local:11123 "), (std::tuple{SourceKind::tcp, std::string("phone.local"), 11123}));
    EXPECT_EQ(Parsed("tcp-listen://:10110"), (std::tuple{SourceKind::tcpListen, std::string("127.0.0.1"), 10110}))
        << "a listener on this machine only unless told";
    EXPECT_EQ(Parsed("tcp-listen://0.0.0.0:10110"), (std::tuple{SourceKind::tcpListen, std::string("0.0.0.0"), 10110}));
    EXPECT_EQ(Parsed("udp://:10110"), (std::tuple{SourceKind::udp, std::string("127.0.0.1"), 10110}));
    EXPECT_EQ(Parsed("udp://[::]:10110"), (std::tuple{SourceKind::udp, std::string("::"), 10110}));
    // A gpsd source without a port gets 2947.
    EXPECT_EQ(Parsed("gpsd://127.0.0.1"), (std::tuple{SourceKind::gpsd, std::string("127.0.0.1"), 2947}));
    EXPECT_EQ(Parsed("gpsd://carpc:3000"), (std::tuple{SourceKind::gpsd, std::string("carpc"), 3000}));
    // SourceText writes the canonical form: a lower-case scheme, brackets around an IPv6 host, and
    // the default port spelled out.
    EXPECT_EQ(SourceText(std::get<GpsSource>(ParseGpsSource("TCP://192.168.43.1:50000"))), "tcp://192.168.43.1:50000");
    EXPECT_EQ(SourceText(std::get<GpsSource>(ParseGpsSource("udp://[fe80::1]:10110"))), "udp://[fe80::1]:10110");
    EXPECT_EQ(SourceText(std::get<GpsSource>(ParseGpsSource("gpsd://carpc"))), "gpsd://carpc:2947");
}

TEST(GpsSource, WhatCannotBeOpenedIsRefusedWithItsReason) {
    const std::pair<const char*, SourceError> cases[] = {
        {"COM3", SourceError::unknownScheme},        {"http://phone:50000", SourceError::unknownScheme},
        {"tcp:/phone:50000", SourceError::unknownScheme}, {"tcp://:50000", SourceError::badHost},
        {"tcp://phone", SourceError::badPort},       {"tcp://phone:", SourceError::badPort},
        {"tcp://phone:0", SourceError::badPort},     {"tcp://phone:65536", SourceError::badPort},
        {"tcp://phone:123456", SourceError::badPort}, {"tcp://phone:+80", SourceError::badPort},
        {"tcp://ph<one>:80", SourceError::badHost},  {"tcp://fe80::1:80", SourceError::badHost},
        {"tcp://[fe80::1:80", SourceError::badHost}, {"tcp://[]:80", SourceError::badHost},
        {"tcp://[zz]:80", SourceError::badHost},     {"tcp://[::1]x:80", SourceError::extra},
        {"tcp://phone:80/nmea", SourceError::extra}, {"tcp://user@phone:80", SourceError::extra},
        {"udp://:10110?x", SourceError::extra},      {"udp://", SourceError::badPort},
        {"gpsd://", SourceError::badHost},           {"tcp-listen://", SourceError::badPort},
    };
    // The ASSERT stops at the first text that parses and names it.
    for (const auto& [text, why] : cases) {
        auto r = ParseGpsSource(text);
        ASSERT_TRUE(std::holds_alternative<SourceError>(r)) << text;
        EXPECT_EQ(std::get<SourceError>(r), why) << text;
    }
}

}  // namespace
}  // namespace qv
