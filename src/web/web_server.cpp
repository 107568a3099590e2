#include "web/web_server.h"

#include <civetweb.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "base/bounded_json.h"
#include "base/messages.h"
#include "base/number_text.h"
#define QV_ACCEPT_KEEP_NAME
#include "web/accept_gate_win32.h"
#include "web/wsa_poll_win32.h"
#include "web/web_routes.h"

namespace qv {
namespace {

int BeginRequest(struct mg_connection* connection) {
    auto* server = static_cast<WebServer*>(mg_get_user_data(mg_get_context(connection)));
    try {
        return server->OnRequest(connection);
    } catch (...) {
        return 500;  // nothing may unwind into CivetWeb
    }
}

// CivetWeb writes nothing of its own to a console or file; why a port could not be bound is kept for the log.
int Quiet(const struct mg_connection*, const char*) { return 1; }
int KeepBindError(const struct mg_connection* connection, const char* message) {
    try {
        const mg_context* context = connection ? mg_get_context(connection) : nullptr;
        auto* server = context ? static_cast<WebServer*>(mg_get_user_data(context)) : nullptr;
        if (server && message) server->OnServerMessage(message);
    } catch (...) {
    }
    return 1;
}

void Answer(struct mg_connection* connection, int status, const char* reason, const char* type, const std::string& body,
            bool head, const std::string& extra = {}) {
    std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + extra + "\r\n";
    // One write: with the connection kept open, a body sent after its headers would wait for their
    // acknowledgement (Nagle's rule against the client's delayed ACK: 40 ms).
    if (!head) headers += body;
    mg_write(connection, headers.data(), headers.size());
}

const char* Reason(int status) {
    switch (status) {
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 411: return "Length Required";
    case 414: return "URI Too Long";
    case 422: return "Unprocessable Content";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// Over this computer's own loopback; an IPv4 one on an IPv6 socket too.
bool FromLoopback(std::string_view remote) {
    if (remote.starts_with("::ffff:")) remote.remove_prefix(7);
    return remote.starts_with("127.") || remote == "::1";
}

// CivetWeb keeps a connection open after an answer for the client's next request (2 s), unless the client asked
// otherwise. A stream that ends has no next request: the client is to see it end now (a removed device, whose
// page then finds it is no longer let in), so the request is made to have asked for the close.
void CloseWhenAnswered(mg_connection* connection) {
    auto* request = const_cast<mg_request_info*>(mg_get_request_info(connection));
    for (int i = 0; i < request->num_headers; ++i)
        if (request->http_headers[i].name && mg_strcasecmp(request->http_headers[i].name, "Connection") == 0) {
            request->http_headers[i].value = "close";
            return;
        }
    if (request->num_headers < MG_MAX_HEADERS) request->http_headers[request->num_headers++] = {"Connection", "close"};
}

std::string Header(mg_connection* connection, const char* name) {
    const char* value = mg_get_header(connection, name);
    return value ? value : "";
}

// A pairing's body is read within this, however slowly a client sends it.
constexpr unsigned kPairingBodyMs = 2000;
constexpr unsigned kRouteBodyMs = 60000;

// Waits of this thread end by a deadline while it lives.
class WaitDeadline {
public:
    explicit WaitDeadline(unsigned ms) { qv_set_wait_deadline(ms); }
    ~WaitDeadline() { qv_set_wait_deadline(0); }
    WaitDeadline(const WaitDeadline&) = delete;
    WaitDeadline& operator=(const WaitDeadline&) = delete;
};

}  // namespace

int JudgePeer(const ::sockaddr* peer, void* context) {
    try {
        char text[INET6_ADDRSTRLEN] = "";
        const void* bytes = peer->sa_family == AF_INET6
                                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
        if (!inet_ntop(peer->sa_family, bytes, text, sizeof text)) return 0;
        return ConnectionGate::Taken(static_cast<WebServer*>(context)->gate_.Admit(text)) ? 1 : 0;
    } catch (...) {  // nothing may unwind into CivetWeb
        return 0;
    }
}

void ConnectionClosed(const mg_connection* connection) {
    try {
        auto* server = static_cast<WebServer*>(mg_get_user_data(mg_get_context(connection)));
        const mg_request_info* info = mg_get_request_info(connection);
        if (server && info) server->gate_.Closed(info->remote_addr);
    } catch (...) {
    }
}

WebServer::WebServer(LiveFeed& feed, WebContent content, MapLibrary* maps, NetworkAccess network)
    : feed_(feed),
      content_(std::move(content)),
      maps_(maps),
      network_(network),
      gate_([this] { return network_.addresses ? network_.addresses->Current() : std::vector<NetworkAddress>(); },
            steady_) {
    mg_init_library(0);
}

WebServer::~WebServer() {
    Stop();
    mg_exit_library();
}

std::optional<int> WebServer::Start(int port, bool lan) {
    lan = lan && network_.keys && network_.addresses && network_.clock;
    feed_.Reopen();
    mg_callbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.log_message = KeepBindError;
    callbacks.log_access = Quiet;
    callbacks.connection_closed = ConnectionClosed;
    bindError_.clear();
    qv_set_accept_judge(JudgePeer, this);
    for (int p = port; p < port + kPortsTried && p <= 65535; ++p) {
        // This machine only (no firewall prompt), or every address, present and to come, of both families; IPv4
        // alone where the system has no IPv6.
        const std::string n = std::to_string(p);
        std::vector<std::string> listens = {lan ? "0.0.0.0:" + n + ",[::]:" + n : "127.0.0.1:" + n};
        if (lan) listens.push_back("0.0.0.0:" + n);
        for (const std::string& listen : listens) {
            const char* options[] = {"listening_ports", listen.c_str(),
                                     // A thread a connection: the 16 event streams, and 8 pages each keeping the 6
                                     // connections a browser opens to a host for its tiles.
                                     "num_threads", "64",
                                     // a client sending its headers (or not reading) that slowly is dropped
                                     "request_timeout_ms", "10000",
                                     // headers and request line, 8 KB at most
                                     "max_request_size", "8192",
                                     // Kept open between requests (a tile no longer costs a connection), but not for
                                     // long: an idle one gives its thread back soon.
                                     "enable_keep_alive", "yes",
                                     "keep_alive_timeout_ms", "2000",
                                     // each event goes out as it is written
                                     "tcp_nodelay", "1",
                                     nullptr};
            port_ = p;  // before the server's threads start: they read it for every request
            lan_ = lan;
            context_ = mg_start(&callbacks, this, options);
            if (context_) return p;
        }
    }
    port_ = 0;
    lan_ = false;
    qv_set_accept_judge(nullptr, nullptr);
    return std::nullopt;
}

bool WebServer::OurAddress(const std::string& address) {
    std::lock_guard lock(addressesMutex_);
    auto known = [&] { return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end(); };
    if (known()) return true;
    uint64_t now = steady_.NowMs();
    if (addressesReadAt_ && now - *addressesReadAt_ < 1000) return false;
    addressesReadAt_ = now;
    addresses_.clear();
    for (const NetworkAddress& a : network_.addresses->Current()) addresses_.push_back(a.address);
    return known();
}

int WebServer::AnswerTile(mg_connection* connection, const TileRequest& request, bool head) {
    MapTile tile = maps_ ? maps_->Tile(request.id, request.z, request.x, request.y) : MapTile{};
    if (tile.status != 200) {  // at once: the page draws what lies beneath
        Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
        return 404;
    }
    // Kept by the browser, and asked again only to see that it is the same (a map file replaced is not).
    std::string extra = "ETag: " + tile.etag + "\r\n" + (tile.gzipped ? "Content-Encoding: gzip\r\n" : "");
    const char* seen = mg_get_header(connection, "If-None-Match");
    if (seen && tile.etag == seen) {
        std::string headers = "HTTP/1.1 304 Not Modified\r\nCache-Control: no-cache\r\n" + extra + "\r\n";
        mg_write(connection, headers.data(), headers.size());
        return 304;
    }
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: " + tile.contentType +
                          "\r\nContent-Length: " + std::to_string(tile.bytes.size()) +
                          "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n" + extra + "\r\n";
    mg_write(connection, headers.data(), headers.size());
    if (!head) mg_write(connection, tile.bytes.data(), tile.bytes.size());  // as read: no second copy
    return 200;
}

void WebServer::OnServerMessage(std::string_view message) {
    // "cannot bind to 127.0.0.1:8642: 10013 (...)": the system's error number, for the log.
    constexpr std::string_view kBind = "cannot bind to ";
    if (!message.starts_with(kBind)) return;
    size_t open = message.rfind(" (");
    size_t colon = message.rfind(": ", open);
    if (open == std::string_view::npos || colon == std::string_view::npos || colon < kBind.size()) return;
    bindError_ = std::string(message.substr(colon + 2, open - colon - 2));
}

void WebServer::Stop() {
    if (!context_) return;
    feed_.Close();
    mg_stop(context_);
    qv_set_accept_judge(nullptr, nullptr);
    context_ = nullptr;
}

int WebServer::OnRequest(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    std::string host = Header(connection, "Host");
    std::string uri = request->request_uri ? request->request_uri : "";
    if (request->query_string) uri += std::string("?") + request->query_string;
    std::string method = request->request_method ? request->request_method : "";
    WebRequest asked;
    asked.method = method;
    asked.uri = uri;
    asked.host = host;
    asked.port = port_;
    // Only through a listener on every address can a request come from elsewhere; any forwarding header is
    // ignored, as is the name a request from the network gives (127.0.0.1 there is not this machine).
    asked.fromNetwork = lan_ && !FromLoopback(request->remote_addr);
    std::string fetchSite = Header(connection, "Sec-Fetch-Site"), fetchMode = Header(connection, "Sec-Fetch-Mode");
    asked.fetchSite = fetchSite;
    asked.fetchMode = fetchMode;
    std::optional<std::string> device;
    std::string origin = Header(connection, "Origin");
    if (asked.fromNetwork) {
        std::optional<std::string> address = HostAddress(host, port_);
        asked.hostIsOurs = address && OurAddress(*address);
        char token[128] = "";
        std::string cookies = Header(connection, "Cookie");
        if (asked.hostIsOurs && mg_get_cookie(cookies.c_str(), kDeviceCookie, token, sizeof token) > 0)
            device = network_.keys->Admit(token, network_.clock->NowMs());
        asked.paired = device.has_value();
        if (asked.paired) gate_.SeenPaired(request->remote_addr);  // its next connections are never held back
    }
    asked.origin = origin;
    WebAnswer answer = RouteWebRequest(asked);
    bool head = method == "HEAD";
    if (answer.status != 200) {
        Answer(connection, answer.status, Reason(answer.status), "text/plain; charset=utf-8",
               std::to_string(answer.status) + " " + Reason(answer.status) + "\n", head,
               answer.status == 405 ? "Allow: GET, HEAD\r\n" : "");
        return answer.status;
    }
    // The page itself and its map tiles' host, nothing else; no CORS headers are ever sent. The screen is kept
    // awake by a short silent video the page makes itself.
    std::string policy = "default-src 'self'; img-src 'self' data: blob:" +
                         (content_.tileHost.empty() ? std::string() : " " + content_.tileHost) +
                         "; media-src 'self' data:; connect-src 'self'; style-src 'self'; script-src 'self'; "
                         "frame-ancestors 'none'; form-action 'none'; base-uri 'none'";
    std::string csp = "Content-Security-Policy: " + policy + "\r\n";
    switch (answer.route) {
    case WebRoute::maps: {
        // Read here, on the server's thread: the folders are looked at again for every list.
        std::string list = maps_ ? MapListJson(maps_->Refresh()) : "[]";
        Answer(connection, 200, "OK", "application/json; charset=utf-8", list, head);
        return 200;
    }
    case WebRoute::tile: return AnswerTile(connection, answer.tile, head);
    case WebRoute::mapStyle: {
        std::optional<std::string> style = maps_ ? maps_->Style(answer.tile.id) : std::nullopt;
        if (!style) {
            Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
            return 404;
        }
        Answer(connection, 200, "OK", "application/json", *style, head);
        return 200;
    }
    case WebRoute::drives:
    case WebRoute::drive:
    case WebRoute::driveFile: return AnswerDrive(connection, answer, head);
    case WebRoute::pair: return AnswerPairing(connection);
    case WebRoute::route:
    case WebRoute::routeLoad:
    case WebRoute::routeEnd: return AnswerRoute(connection, answer, head);
    case WebRoute::warnings:
    case WebRoute::mark: return AnswerWarnings(connection, answer, head);
    case WebRoute::events: return AnswerEvents(connection, head, device);
    default: break;
    }
    struct File {
        const std::string& body;
        const char* type;
    };
    File file = answer.route == WebRoute::page         ? File{content_.page, "text/html; charset=utf-8"}
                : answer.route == WebRoute::script     ? File{content_.script, "text/javascript; charset=utf-8"}
                : answer.route == WebRoute::style      ? File{content_.style, "text/css; charset=utf-8"}
                : answer.route == WebRoute::pairPage   ? File{content_.pairPage, "text/html; charset=utf-8"}
                : answer.route == WebRoute::pairScript ? File{content_.pairScript, "text/javascript; charset=utf-8"}
                                                       : File{content_.pairStyle, "text/css; charset=utf-8"};
    if (file.body.empty()) {  // not built into the program
        Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
        return 404;
    }
    Answer(connection, 200, "OK", file.type, file.body, head, csp);
    return 200;
}

int WebServer::AnswerDrive(mg_connection* connection, const WebAnswer& answer, bool head) {
    auto notFound = [&] {
        Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
        return 404;
    };
    if (!drives_) return notFound();
    // Read here, on the server's thread: the folders are looked at again for every list.
    if (answer.route == WebRoute::drives) {
        Answer(connection, 200, "OK", "application/json; charset=utf-8", drives_->ListJson(), head);
        return 200;
    }
    if (answer.route == WebRoute::drive) {
        std::shared_ptr<const std::string> points = drives_->PointsJson(answer.drive);
        if (!points) return notFound();
        Answer(connection, 200, "OK", "application/json; charset=utf-8", *points, head);
        return 200;
    }
    std::optional<DriveList::File> file = drives_->FileOf(answer.drive, answer.file);
    if (!file) return notFound();
    bool kml = file->name.size() > 4 && (file->name.ends_with(".kml") || file->name.ends_with(".KML"));
    // Saved, not shown: the name in UTF-8, percent-encoded, as RFC 6266 has it.
    std::string encoded;
    for (unsigned char c : file->name) {
        char hex[4];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            encoded += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    // Sent as it is read, never held whole; its end is the connection's (the file may grow meanwhile).
    CloseWhenAnswered(connection);
    std::string headers = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                          (kml ? "application/vnd.google-earth.kml+xml" : "application/gpx+xml") +
                          "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
                          "Content-Disposition: attachment; filename*=UTF-8''" + encoded + "\r\n\r\n";
    if (mg_write(connection, headers.data(), headers.size()) <= 0 || head) return 200;
    drives_->Send(*file, [&](std::string_view piece) {
        return mg_write(connection, piece.data(), piece.size()) > 0;  // the page has gone: stop reading
    });
    return 200;
}

int WebServer::AnswerRoute(mg_connection* connection, const WebAnswer& answer, bool head) {
    auto json = [&](int status, const std::string& body) {
        Answer(connection, status, Reason(status), "application/json; charset=utf-8", body, head);
        return status;
    };
    auto refused = [&](int status, std::string_view why) {
        CloseWhenAnswered(connection);  // a body not read is not taken for the next request
        return json(status, nlohmann::json{{"ok", false}, {"error", why}}.dump(-1, ' ', false,
                                                                              nlohmann::json::error_handler_t::replace));
    };
    if (!routes_) return json(404, R"({"ok":false})");
    if (answer.route == WebRoute::route) {
        std::shared_ptr<const std::string> geometry = routes_->Geometry();
        return json(200, geometry ? *geometry : "null");
    }
    if (answer.route == WebRoute::routeEnd) {
        routes_->End();
        return json(200, R"({"ok":true})");
    }
    const mg_request_info* info = mg_get_request_info(connection);
    std::string query = info->query_string ? info->query_string : "";
    auto var = [&](const char* name) {
        char value[512] = "";
        int n = mg_get_var(query.c_str(), query.size(), name, value, sizeof value);
        return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
    };
    RouteChoice choice;
    choice.reversed = var("reversed") == "1";
    std::optional<RouteStart> start = RouteStartOf(var("start"));
    std::optional<RouteDatum> datum = RouteDatumOf(var("datum"));
    if (!start || !datum) return refused(400, "bad options");
    choice.start = *start;
    choice.datum = *datum;
    std::string name = var("name"), bytes;
    long long length = info->content_length;
    if (std::string drive = var("drive"); !drive.empty()) {
        // A drive of 行程, driven again: its own file, read here, bounded as a file sent would be.
        std::optional<DriveList::File> file = drives_ ? drives_->FileOf(drive, var("file")) : std::nullopt;
        if (!file) return refused(404, "no such drive");
        bool whole = drives_->Send(*file, [&](std::string_view piece) {
            if (bytes.size() + piece.size() > kRouteMostBytes) return false;
            bytes += piece;
            return true;
        });
        if (!whole) return refused(413, text::Fill(text::kRouteTooLarge, "64"));
        name = file->name;
    } else {
        // Refused by its length before a byte is read; read within a minute, whatever the sender's pace.
        if (length < 0) return refused(411, text::kRouteNoTrack);
        if (static_cast<unsigned long long>(length) > kRouteMostBytes)
            return refused(413, text::Fill(text::kRouteTooLarge, "64"));
        bytes.resize(static_cast<size_t>(length));
        size_t got = 0;
        WaitDeadline deadline(kRouteBodyMs);
        while (got < bytes.size()) {
            int n = mg_read(connection, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != bytes.size()) return refused(408, "slow");
    }
    std::string error = routes_->Load(bytes, name, choice);
    if (!error.empty()) return json(422, nlohmann::json{{"ok", false}, {"error", error}}.dump(
                                             -1, ' ', false, nlohmann::json::error_handler_t::replace));
    return json(200, R"({"ok":true})");
}

int WebServer::AnswerWarnings(mg_connection* connection, const WebAnswer& answer, bool head) {
    auto json = [&](int status, const std::string& body) {
        Answer(connection, status, Reason(status), "application/json; charset=utf-8", body, head);
        return status;
    };
    const mg_request_info* info = mg_get_request_info(connection);
    if (!warnings_) return json(404, R"({"ok":false})");
    if (answer.route == WebRoute::warnings) {
        std::string query = info->query_string ? info->query_string : "";
        auto number = [&](const char* name) {
            char value[64] = "";
            int n = mg_get_var(query.c_str(), query.size(), name, value, sizeof value);
            return n > 0 ? ParseDecimal(std::string_view(value, static_cast<size_t>(n))) : std::nullopt;
        };
        std::optional<double> w = number("w"), s = number("s"), e = number("e"), n = number("n");
        if (!w || !s || !e || !n) return json(400, "[]");
        return json(200, warnings_->PointsIn(*w, *s, *e, *n));
    }
    // "kind=<kind>" and nothing else, read within a deadline of its own.
    constexpr long long kMostBody = 64;
    long long length = info->content_length;
    auto refused = [&](int status, std::string_view why) {
        CloseWhenAnswered(connection);
        return json(status, nlohmann::json{{"ok", false}, {"error", why}}.dump(-1, ' ', false,
                                                                              nlohmann::json::error_handler_t::replace));
    };
    if (length < 0 || length > kMostBody) return refused(413, "bad");
    std::string body(static_cast<size_t>(length), '\0');
    int got = 0;
    {
        WaitDeadline deadline(kPairingBodyMs);
        got = length > 0 ? mg_read(connection, body.data(), body.size()) : 0;
    }
    if (got != length) return refused(408, "slow");
    char kind[64] = "";
    int n = body.starts_with("kind=") && body.find('&') == std::string::npos
                ? mg_get_var(body.c_str(), body.size(), "kind", kind, sizeof kind)
                : -1;
    if (n <= 0) return refused(400, "bad");
    std::string why = warnings_->Mark(std::string_view(kind, static_cast<size_t>(n)));
    if (why == "too soon") return refused(429, why);
    if (!why.empty()) return refused(why == "no fix" ? 409 : 400, why);
    return json(200, R"({"ok":true})");
}

int WebServer::AnswerPairing(mg_connection* connection) {
    // {"code":"123456"} or {"secret":"…"}: small, or not a pairing. Refused by its length before a byte is read,
    // and read within a deadline of its own, so that a client sending it a byte at a time holds no thread long.
    constexpr long long kMostBody = 1024;
    long long length = mg_get_request_info(connection)->content_length;
    if (length < 0 || length > kMostBody) {
        CloseWhenAnswered(connection);
        Answer(connection, 413, Reason(413), "application/json", R"({"paired":false,"why":"bad"})", false);
        return 413;
    }
    std::string body(static_cast<size_t>(length), '\0');
    int n = 0;
    {
        WaitDeadline deadline(kPairingBodyMs);
        n = length > 0 ? mg_read(connection, body.data(), body.size()) : 0;
    }
    if (n != length) {
        CloseWhenAnswered(connection);
        Answer(connection, 408, Reason(408), "application/json", R"({"paired":false,"why":"slow"})", false);
        return 408;
    }
    nlohmann::json asked = ParseBoundedJson(body);
    auto field = [&](const char* key) {
        return asked.is_object() && asked.contains(key) && asked[key].is_string() ? asked[key].get<std::string>()
                                                                                  : std::string();
    };
    std::string code = field("code"), secret = field("secret");
    if (body.size() > 1024 || (code.empty() && secret.empty())) {
        Answer(connection, 400, Reason(400), "application/json", R"({"paired":false,"why":"bad"})", false);
        return 400;
    }
    PairingResult r = network_.keys->Pair(code, secret, DeviceNameFrom(Header(connection, "User-Agent")),
                                          network_.clock->NowMs());
    if (r.outcome != PairingOutcome::paired) {
        const char* why = r.outcome == PairingOutcome::wrong ? "wrong" : r.outcome == PairingOutcome::expired ? "expired" : "failed";
        int status = r.outcome == PairingOutcome::failed ? 503 : 403;
        Answer(connection, status, Reason(status), "application/json",
               std::string(R"({"paired":false,"why":")") + why + "\"}", false);
        return status;
    }
    // Kept by the browser for a year, sent only to this address, never to a script.
    std::string cookie = std::string("Set-Cookie: ") + kDeviceCookie + "=" + r.token +
                         "; Max-Age=31536000; Path=/; HttpOnly; SameSite=Strict\r\n";
    Answer(connection, 200, "OK", "application/json", R"({"paired":true})", false, cookie);
    return 200;
}

int WebServer::AnswerEvents(mg_connection* connection, bool head, const std::optional<std::string>& device) {
    std::unique_ptr<LiveFeed::Stream> stream = feed_.Open();
    if (!stream) {
        Answer(connection, 503, Reason(503), "text/plain; charset=utf-8", "503 too many event streams\n", head,
               "Retry-After: 5\r\n");
        return 503;
    }
    CloseWhenAnswered(connection);
    const char* headers =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (mg_write(connection, headers, std::strlen(headers)) <= 0 || head) return 200;
    // The page reconnects by itself, a second after a drop.
    const char* retry = "retry: 1000\n\n";
    if (mg_write(connection, retry, std::strlen(retry)) <= 0) return 200;
    while (std::optional<std::string> message = stream->Next(kBeatMs)) {
        if (device && !network_.keys->IsPaired(*device)) break;  // removed: not one more event
        if (mg_write(connection, message->data(), message->size()) <= 0) break;  // the page has gone
    }
    return 200;
}

}  // namespace qv
