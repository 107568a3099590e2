#pragma once
// Where the receiver's sentences come from: the serial port (Config.ini's [GPS] Source empty), or the network:
// "tcp://host:port" (a phone app or device serving NMEA), "tcp-listen://[address]:port" (one that pushes),
// "udp://[address]:port" (datagrams) and "gpsd://host[:port]".
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qv {

enum class SourceKind { serial, tcp, tcpListen, udp, gpsd };

struct GpsSource {
    SourceKind kind = SourceKind::serial;
    std::string host;  // a name, an IPv4 address or an IPv6 one (without its brackets); a listener's address
    uint16_t port = 0;
};

enum class SourceError {
    unknownScheme,  // not one of the four, or no "://"
    badHost,        // empty where one is needed, or with characters no host name has
    badPort,        // missing where one is needed, not a number, or outside 1 to 65535
    extra,          // a path, a query or anything after the port
};

inline constexpr uint16_t kGpsdPort = 2947;

// Blanks around the text and letter case of the scheme do not matter. A listener without an address listens
// on 127.0.0.1 only.
std::variant<GpsSource, SourceError> ParseGpsSource(std::string_view text);
// The source as the user writes it ("tcp://192.168.43.1:50000"), for the texts that name it.
std::string SourceText(const GpsSource& source);

}  // namespace qv
