// Who may hold the page server's connections: this machine, paired devices, a few for each stranger, none from
// outside this computer's networks.
#include "web/connection_gate.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace qv {
namespace {

TEST(ConnectionGate, StrangersHoldAFewLoopbackAndPairedAnyAndOutsideNone) {
    test::FakeSteadyClock clock;
    std::vector<NetworkAddress> networks = {{"192.168.1.5", "WLAN", false, false, 24},
                                            {"2001:db8:5::9", "WLAN", true, false, 64}};
    int reads = 0;
    ConnectionGate gate([&] { ++reads; return networks; }, clock);
    using V = ConnectionGate::Verdict;
    // A stranger on the Wi-Fi: four at a time, whatever it tries; a fifth once one has closed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gate.Admit("192.168.1.66"), V::stranger);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(gate.Admit("::ffff:192.168.1.66"), V::tooMany);
    gate.Closed("192.168.1.66");
    EXPECT_EQ(gate.Admit("192.168.1.66"), V::stranger);
    // Strangers together: sixteen.
    for (int host = 100; host < 103; ++host)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gate.Admit("192.168.1." + std::to_string(host)), V::stranger);
    EXPECT_EQ(gate.strangers(), 16u);
    EXPECT_EQ(gate.Admit("192.168.1.200"), V::tooMany);
    // This machine and a paired phone are never turned away, however busy the strangers keep it.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(gate.Admit("127.0.0.1"), V::loopback);
        EXPECT_EQ(gate.Admit("::1"), V::loopback);
    }
    gate.SeenPaired("192.168.1.20");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(gate.Admit("192.168.1.20"), V::paired);
    EXPECT_EQ(gate.strangers(), 16u);
    // Outside this computer's networks (another subnet routed here, the internet over IPv6): nothing.
    for (const char* outside : {"192.168.2.7", "10.0.0.1", "2001:db8:6::1", "203.0.113.9", "junk", ""})
        EXPECT_EQ(gate.Admit(outside), V::outside) << outside;
    gate.Closed("192.168.1.100");
    EXPECT_EQ(gate.Admit("2001:db8:5::77"), V::stranger) << "within the IPv6 prefix";
    // A network that comes while running (a hotspot switched on) is looked for again, once a second at most.
    const int before = reads;
    networks.push_back({"172.20.10.2", "Hotspot", false, false, 28});
    EXPECT_EQ(gate.Admit("172.20.10.3"), V::outside);
    EXPECT_EQ(reads, before);
    clock.now += ConnectionGate::kNetworksAgainMs;
    gate.SeenPaired("172.20.10.3");
    EXPECT_EQ(gate.Admit("172.20.10.3"), V::paired);
    EXPECT_EQ(reads, before + 1);
    // A paired device not seen for half an hour is a stranger again.
    clock.now += ConnectionGate::kPairedForMs;
    EXPECT_EQ(gate.Admit("192.168.1.20"), V::tooMany);
}

TEST(ConnectionGate, AddressesAndPrefixes) {
    auto a = [](const char* text) { return *ParseIpAddress(text); };
    EXPECT_EQ(a("::ffff:10.1.2.3").text, "10.1.2.3");
    EXPECT_EQ(a("fe80::1%12").text, "fe80::1");
    EXPECT_TRUE(WithinPrefix(a("10.231.5.2"), a("10.231.5.1"), 24));
    EXPECT_FALSE(WithinPrefix(a("10.231.6.2"), a("10.231.5.1"), 24));
    EXPECT_TRUE(WithinPrefix(a("10.231.5.130"), a("10.231.5.129"), 25));
    EXPECT_FALSE(WithinPrefix(a("10.231.5.2"), a("10.231.5.129"), 25));
    EXPECT_FALSE(WithinPrefix(a("10.231.5.2"), a("fe80::1"), 0)) << "another family";
    EXPECT_TRUE(WithinPrefix(a("fe80::abcd"), a("fe80::1"), 64));
    EXPECT_FALSE(ParseIpAddress("10.1.2"));
}

}  // namespace
}  // namespace qv
