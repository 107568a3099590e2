#pragma once
// Who may hold one of the page server's connections, decided as each is accepted, before a byte of it is read.
// The page is for the car: a connection from outside this computer's own networks (not within the prefix of one of
// its addresses) is closed unanswered. This machine's own and a paired device's are always taken; an address not
// known to be paired (a stranger on the same Wi-Fi, or a phone not yet paired) holds a few at a time, and all such
// together no more than a quarter of the server's threads, so that slow or idle connections from strangers can
// never leave the laptop's page or a paired phone waiting.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/timing.h"
#include "web/network_addresses.h"

namespace qv {

// An address as text ("192.168.1.5", "fe80::1"; an IPv4 one mapped into IPv6 as the IPv4 one) and as bytes.
struct IpAddress {
    std::vector<unsigned char> bytes;  // 4 or 16
    std::string text;
};
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// Whether `address` lies within `network`'s prefix (its first `prefixLength` bits).
bool WithinPrefix(const IpAddress& address, const IpAddress& network, int prefixLength);

class ConnectionGate {
public:
    static constexpr size_t kPerStranger = 4;
    static constexpr size_t kStrangers = 16;                 // of the server's 64 threads
    static constexpr uint64_t kPairedForMs = 30 * 60 * 1000;  // an address a paired device came from, this long
    static constexpr uint64_t kNetworksAgainMs = 1000;        // the networks read again on a miss, this seldom

    enum class Verdict { loopback, paired, stranger, outside, tooMany };

    // `networks`: this computer's addresses now (each with its prefix length).
    ConnectionGate(std::function<std::vector<NetworkAddress>()> networks, const SteadyClock& clock);

    // A connection from `address` (text, as accepted): taken, and counted until Closed, unless refused.
    Verdict Admit(std::string_view address);
    static bool Taken(Verdict v) { return v == Verdict::loopback || v == Verdict::paired || v == Verdict::stranger; }
    // A connection that was taken has closed.
    void Closed(std::string_view address);
    // A request from `address` carried a paired device's token.
    void SeenPaired(std::string_view address);
    // Connections held now by addresses not known to be paired, for the tests.
    size_t strangers() const;

private:
    bool WithinOurNetworksLocked(const IpAddress& address);
    bool PairedLocked(const std::string& address, uint64_t now) const;
    size_t strangersLocked() const;

    std::function<std::vector<NetworkAddress>()> networks_;
    const SteadyClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::pair<IpAddress, int>> ours_;
    std::optional<uint64_t> readAt_;
    std::map<std::string, size_t> open_;       // connections held, by address
    std::map<std::string, uint64_t> paired_;   // when a paired device was last seen there
};

}  // namespace qv
