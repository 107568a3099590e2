/*
 * Chooses the addresses a phone is offered and turns one into the page's URL. Empty, link-local
 * and repeated addresses are dropped, keeping the first of each, and IPv4 comes before IPv6.
 */
#include "web/network_addresses.h"

#include <algorithm>

namespace qv {

std::vector<NetworkAddress> OfferedAddresses(std::vector<NetworkAddress> all) {
    std::vector<NetworkAddress> offered;
    for (NetworkAddress& a : all) {
        bool seen = std::any_of(offered.begin(), offered.end(),
                                [&](const NetworkAddress& o) { return o.address == a.address; });
        if (!a.linkLocal && !a.address.empty() && !seen) offered.push_back(std::move(a));
    }
    // A stable partition keeps the system's order within each family.
    std::stable_partition(offered.begin(), offered.end(), [](const NetworkAddress& a) { return !a.ipv6; });
    return offered;
}

std::string PageAddressAt(const NetworkAddress& address, int port) {
    // An IPv6 literal needs brackets in a URL so its colons are not read as the port.
    std::string host = address.ipv6 ? "[" + address.address + "]" : address.address;
    return "http://" + host + (port == 80 ? "" : ":" + std::to_string(port)) + "/";
}

}  // namespace qv
