/*
 * Turns the user's source text into a GpsSource or a SourceError, and turns a GpsSource back into
 * that text. The parser trims blanks and tabs and lowercases the scheme. It then splits host from
 * port, taking a bracketed IPv6 host or otherwise the text up to a single colon. Listeners
 * (tcp-listen, udp) may leave the host out, and gpsd may leave the port out. SourceText reverses
 * this, bracketing any host that contains a colon.
 */
#include "gps/gps_source.h"

namespace qv {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool HostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool Ipv6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

}  // namespace

std::variant<GpsSource, SourceError> ParseGpsSource(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    GpsSource source;
    // Empty text is not an error: it yields the default source, whose kind is serial.
    if (text.empty()) return source;
    size_t sep = text.find("://");
    if (sep == std::string_view::npos) return SourceError::unknownScheme;
    std::string scheme = Lower(text.substr(0, sep));
    if (scheme == "tcp") source.kind = SourceKind::tcp;
    else if (scheme == "tcp-listen") source.kind = SourceKind::tcpListen;
    else if (scheme == "udp") source.kind = SourceKind::udp;
    else if (scheme == "gpsd") source.kind = SourceKind::gpsd;
    else return SourceError::unknownScheme;
    std::string_view rest = text.substr(sep + 3);
    if (rest.find_first_of("/?#@ \t") != std::string_view::npos) return SourceError::extra;

    // The host: "[v6]" or up to the last colon.
    std::string_view host, port;
    bool hasPort = false;
    // Bracketed form: "[::1]:5000" gives host "::1" and port "5000"; "[::1]" alone has no port,
    // and "[::1]:" has an empty one, refused below.
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) return SourceError::badHost;
        host = rest.substr(1, close - 1);
        if (host.empty()) return SourceError::badHost;
        for (char c : host)
            if (!Ipv6Character(c)) return SourceError::badHost;
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') return SourceError::extra;
        hasPort = !after.empty();
        port = hasPort ? after.substr(1) : std::string_view();
    } else {
        size_t colon = rest.rfind(':');
        // Two or more colons without brackets, as in "fe80::1:5000", cannot be split into host and
        // port.
        if (colon != std::string_view::npos && rest.find(':') != colon) return SourceError::badHost;  // v6 unbracketed
        // With no colon, substr(0, npos) keeps all of rest as the host.
        host = rest.substr(0, colon);
        hasPort = colon != std::string_view::npos;
        port = hasPort ? rest.substr(colon + 1) : std::string_view();
        for (char c : host)
            if (!HostNameCharacter(c)) return SourceError::badHost;
        if (host.size() > 253) return SourceError::badHost;
    }

    const bool listener = source.kind == SourceKind::tcpListen || source.kind == SourceKind::udp;
    if (host.empty() && !listener) return SourceError::badHost;
    source.host = host.empty() ? "127.0.0.1" : std::string(host);  // a listener on this machine only, unless told

    if (!hasPort) {
        if (source.kind != SourceKind::gpsd) return SourceError::badPort;
        source.port = kGpsdPort;
        return source;
    }
    // At most five digits, checked before accumulating, so value stays at or below 99999 and
    // cannot overflow; leading zeros are allowed ("00080" is 80).
    if (port.empty() || port.size() > 5) return SourceError::badPort;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return SourceError::badPort;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // "0" and values such as "70000" fall outside the port range.
    if (value < 1 || value > 65535) return SourceError::badPort;
    source.port = static_cast<uint16_t>(value);
    return source;
}

std::string SourceText(const GpsSource& s) {
    const char* scheme = s.kind == SourceKind::tcp         ? "tcp://"
                         : s.kind == SourceKind::tcpListen ? "tcp-listen://"
                         : s.kind == SourceKind::udp       ? "udp://"
                         : s.kind == SourceKind::gpsd      ? "gpsd://"
                                                           : "";
    // A serial source has no text form; the scheme chosen above goes unused in this case.
    if (s.kind == SourceKind::serial) return {};
    std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
    return scheme + host + ":" + std::to_string(s.port);
}

}  // namespace qv
