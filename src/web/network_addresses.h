#pragma once
// This computer's addresses on its networks, as they are now: a network that
// appears while the program runs (a phone's hotspot) is there the next time.
#include <string>
#include <vector>

namespace qv {

struct NetworkAddress {
    std::string address;  // "192.168.1.5", "fe80::1c2b:3a4d:5e6f:7081" (no zone)
    std::string adapter;  // the network's name as the system shows it ("WLAN")
    bool ipv6 = false;
    bool linkLocal = false;  // 169.254.x.x, fe80::/10: not for a phone to be given
    int prefixLength = 0;    // the network's: its addresses share this many leading bits with this one
};

class NetworkAddresses {
public:
    virtual ~NetworkAddresses() = default;
    // Every address of every network that is up, loopback's left out.
    virtual std::vector<NetworkAddress> Current() = 0;
};

// The system's (GetAdaptersAddresses on Windows).
NetworkAddresses& SystemNetworkAddresses();

// The addresses a phone is offered, those it most likely reaches first: IPv4, then IPv6, never a link-local one
// (a phone's browser cannot name its zone), each once.
std::vector<NetworkAddress> OfferedAddresses(std::vector<NetworkAddress> all);
// "http://192.168.1.5:8642/", "http://[2001:db8::5]:8642/"; the port left out where it is 80.
std::string PageAddressAt(const NetworkAddress& address, int port);

}  // namespace qv
