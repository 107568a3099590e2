/*
 * Reads the system's adapter list with GetAdaptersAddresses. It keeps the unicast IPv4 and IPv6
 * addresses of adapters that are up and not software loopback. Each address is stored as text with
 * its prefix length, its link-local flag and the adapter's friendly name in UTF-8. Any failure
 * gives an empty list. SystemNetworkAddresses hands out one function-local instance that lives for
 * the whole program.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "base/text_codec.h"
#include "web/network_addresses.h"

namespace qv {
namespace {

class AdapterAddresses final : public NetworkAddresses {
public:
    std::vector<NetworkAddress> Current() override {
        std::vector<NetworkAddress> found;
        // A first guess of 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into
        // `size`, and the loop resizes to that.
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        ULONG result = ERROR_BUFFER_OVERFLOW;
        // The list may grow between asking its size and reading it: asked again, a few times at most.
        for (int i = 0; i < 4 && result == ERROR_BUFFER_OVERFLOW; ++i) {
            buffer.resize(size);
            result = GetAdaptersAddresses(AF_UNSPEC,
                                          GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                          nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        // Any other error, or still overflowing after four tries, gives no addresses rather than
        // part of a list.
        if (result != NO_ERROR) return found;
        for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
            if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
            for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
                const sockaddr* sa = u->Address.lpSockaddr;
                char text[INET6_ADDRSTRLEN] = "";
                NetworkAddress n;
                if (sa->sa_family == AF_INET) {
                    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
                    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
                    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
                    if (b[0] == 127) continue;
                    n.linkLocal = b[0] == 169 && b[1] == 254;
                } else if (sa->sa_family == AF_INET6) {
                    auto* in = reinterpret_cast<const sockaddr_in6*>(sa);
                    if (!inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) continue;  // no zone: a Host has none
                    const auto* b = in->sin6_addr.s6_addr;
                    if (IN6_IS_ADDR_LOOPBACK(&in->sin6_addr)) continue;
                    // fe80::/10: the first byte is 0xfe and the top two bits of the second are 10.
                    n.linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
                    n.ipv6 = true;
                } else {
                    continue;
                }
                n.address = text;
                n.prefixLength = u->OnLinkPrefixLength;
                n.adapter = a->FriendlyName ? WideToUtf8(a->FriendlyName) : "";
                found.push_back(std::move(n));
            }
        }
        return found;
    }
};

}  // namespace

NetworkAddresses& SystemNetworkAddresses() {
    // A function-local static is constructed once, on first call.
    static AdapterAddresses addresses;
    return addresses;
}

}  // namespace qv
