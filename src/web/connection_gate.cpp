/*
 * Parses peer addresses into one canonical form and decides for ConnectionGate which connections
 * to take. Admit sorts a peer into loopback, paired, stranger or refused, and counts each taken
 * non-loopback connection in open_ under the canonical text. Closed undoes that count, and
 * SeenPaired marks an address paired for kPairedForMs. One mutex guards the cached networks, the
 * counts and the paired times, and each Locked helper expects it held.
 */
#include "web/connection_gate.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qv {

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    // Cut at 64 bytes; a zone after '%', as in "fe80::1%3", is dropped so that the address parses.
    std::string s(text.substr(0, 64));
    if (size_t zone = s.find('%'); zone != std::string::npos) s.erase(zone);
    IpAddress a;
    unsigned char six[16], four[4];
    if (inet_pton(AF_INET, s.c_str(), four) == 1) {
        a.bytes.assign(four, four + 4);
    } else if (inet_pton(AF_INET6, s.c_str(), six) == 1) {
        static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(six, kMapped, 12) == 0) a.bytes.assign(six + 12, six + 16);
        else a.bytes.assign(six, six + 16);
    } else {
        return std::nullopt;
    }
    char out[64] = "";
    inet_ntop(a.bytes.size() == 4 ? AF_INET : AF_INET6, a.bytes.data(), out, sizeof out);
    // The text is rewritten from the bytes, so different spellings of one address share one key in
    // open_ and paired_.
    a.text = out;
    return a;
}

bool WithinPrefix(const IpAddress& address, const IpAddress& network, int prefixLength) {
    // Addresses of different families never match; a negative prefix matches nothing, and one
    // longer than the address compares every bit.
    if (address.bytes.size() != network.bytes.size() || prefixLength < 0) return false;
    int bits = std::min<int>(prefixLength, static_cast<int>(address.bytes.size()) * 8);
    for (int i = 0; i < bits; ++i) {
        int mask = 0x80 >> (i % 8);
        if ((address.bytes[i / 8] & mask) != (network.bytes[i / 8] & mask)) return false;
    }
    return true;
}

ConnectionGate::ConnectionGate(std::function<std::vector<NetworkAddress>()> networks, const SteadyClock& clock)
    : networks_(std::move(networks)), clock_(clock) {}

bool ConnectionGate::WithinOurNetworksLocked(const IpAddress& address) {
    auto within = [&] {
        for (const auto& [network, prefix] : ours_)
            if (WithinPrefix(address, network, prefix)) return true;
        return false;
    };
    if (within()) return true;
    // A network that came since (a phone's hotspot switched on): looked for again, once a second at most.
    uint64_t now = clock_.NowMs();
    // The first miss always reads, since readAt_ starts empty; later misses within
    // kNetworksAgainMs are judged on the cached list.
    if (readAt_ && now - *readAt_ < kNetworksAgainMs) return false;
    readAt_ = now;
    ours_.clear();
    for (const NetworkAddress& n : networks_())
        if (std::optional<IpAddress> a = ParseIpAddress(n.address); a && n.prefixLength > 0)
            ours_.emplace_back(std::move(*a), n.prefixLength);
    return within();
}

bool ConnectionGate::PairedLocked(const std::string& address, uint64_t now) const {
    auto seen = paired_.find(address);
    return seen != paired_.end() && now - seen->second < kPairedForMs;
}

ConnectionGate::Verdict ConnectionGate::Admit(std::string_view text) {
    std::optional<IpAddress> address = ParseIpAddress(text);
    if (!address) return Verdict::outside;
    const bool loopback = (address->bytes.size() == 4 && address->bytes[0] == 127) ||
                          (address->bytes.size() == 16 && address->text == "::1");
    std::lock_guard lock(mutex_);
    // Loopback is taken without the network check and is never counted, which is why Closed finds
    // nothing for it.
    if (loopback) return Verdict::loopback;
    if (!WithinOurNetworksLocked(*address)) return Verdict::outside;
    Verdict verdict = Verdict::paired;
    if (!PairedLocked(address->text, clock_.NowMs())) {
        size_t here = open_.count(address->text) ? open_.at(address->text) : 0;
        // At most kPerStranger per address, and kStrangers over all addresses not now paired; a
        // paired address is counted but has no limit.
        if (here >= kPerStranger || strangersLocked() >= kStrangers) return Verdict::tooMany;
        verdict = Verdict::stranger;
    }
    // Counted only when taken, so Closed belongs once to each taken connection and never to a
    // refused one.
    ++open_[address->text];
    return verdict;
}

void ConnectionGate::Closed(std::string_view text) {
    std::optional<IpAddress> address = ParseIpAddress(text);
    if (!address) return;
    std::lock_guard lock(mutex_);
    auto it = open_.find(address->text);
    if (it == open_.end()) return;  // this machine's own: never counted
    if (--it->second == 0) open_.erase(it);
}

void ConnectionGate::SeenPaired(std::string_view text) {
    std::optional<IpAddress> address = ParseIpAddress(text);
    if (!address) return;
    std::lock_guard lock(mutex_);
    uint64_t now = clock_.NowMs();
    // Kept small: addresses not seen for long are let go.
    for (auto it = paired_.begin(); it != paired_.end();)
        it = now - it->second >= kPairedForMs ? paired_.erase(it) : std::next(it);
    paired_[address->text] = now;
}

size_t ConnectionGate::strangers() const {
    std::lock_guard lock(mutex_);
    return strangersLocked();
}

size_t ConnectionGate::strangersLocked() const {
    uint64_t now = clock_.NowMs();
    size_t n = 0;
    for (const auto& [address, count] : open_)
        if (!PairedLocked(address, now)) n += count;
    return n;
}

}  // namespace qv
