#include "web/web_server.h"

#include <civetweb.h>

#include <cstring>
#include <string>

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
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace

WebServer::WebServer(LiveFeed& feed, WebContent content, MapLibrary* maps)
    : feed_(feed), content_(std::move(content)), maps_(maps) {
    mg_init_library(0);
}

WebServer::~WebServer() {
    Stop();
    mg_exit_library();
}

std::optional<int> WebServer::Start(int port) {
    mg_callbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.log_message = KeepBindError;
    callbacks.log_access = Quiet;
    bindError_.clear();
    for (int p = port; p < port + kPortsTried && p <= 65535; ++p) {
        const std::string listen = "127.0.0.1:" + std::to_string(p);  // this machine only: no firewall prompt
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
        context_ = mg_start(&callbacks, this, options);
        if (context_) return p;
    }
    port_ = 0;
    return std::nullopt;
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
    if (!head) headers += tile.bytes;  // one write, as above
    mg_write(connection, headers.data(), headers.size());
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
    context_ = nullptr;
}

int WebServer::OnRequest(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    const char* host = mg_get_header(connection, "Host");
    std::string uri = request->request_uri ? request->request_uri : "";
    if (request->query_string) uri += std::string("?") + request->query_string;
    std::string method = request->request_method ? request->request_method : "";
    WebAnswer answer = RouteWebRequest(method, uri, host ? host : "", port_);
    bool head = method == "HEAD";
    if (answer.status != 200) {
        Answer(connection, answer.status, Reason(answer.status), "text/plain; charset=utf-8",
               std::to_string(answer.status) + " " + Reason(answer.status) + "\n", head,
               answer.status == 405 ? "Allow: GET, HEAD\r\n" : "");
        return answer.status;
    }
    // The page itself and its map tiles' host, nothing else; no CORS headers are ever sent.
    std::string policy = "default-src 'self'; img-src 'self' data: blob:" +
                         (content_.tileHost.empty() ? std::string() : " " + content_.tileHost) +
                         "; connect-src 'self'; style-src 'self'; script-src 'self'; frame-ancestors 'none'; form-action 'none'; "
                         "base-uri 'none'";
    std::string csp = "Content-Security-Policy: " + policy + "\r\n";
    if (answer.route == WebRoute::maps) {
        // Read here, on the server's thread: the folders are looked at again for every list.
        std::string list = maps_ ? MapListJson(maps_->Refresh()) : "[]";
        Answer(connection, 200, "OK", "application/json; charset=utf-8", list, head);
        return 200;
    }
    if (answer.route == WebRoute::tile) return AnswerTile(connection, answer.tile, head);
    if (answer.route == WebRoute::mapStyle) {
        std::optional<std::string> style = maps_ ? maps_->Style(answer.tile.id) : std::nullopt;
        if (!style) {
            Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
            return 404;
        }
        Answer(connection, 200, "OK", "application/json", *style, head);
        return 200;
    }
    if (answer.route != WebRoute::events) {
        struct File {
            const std::string& body;
            const char* type;
        };
        File file = answer.route == WebRoute::page     ? File{content_.page, "text/html; charset=utf-8"}
                    : answer.route == WebRoute::script ? File{content_.script, "text/javascript; charset=utf-8"}
                                                       : File{content_.style, "text/css; charset=utf-8"};
        if (file.body.empty()) {  // not built into the program
            Answer(connection, 404, Reason(404), "text/plain; charset=utf-8", "404 Not Found\n", head);
            return 404;
        }
        Answer(connection, 200, "OK", file.type, file.body, head, csp);
        return 200;
    }
    std::unique_ptr<LiveFeed::Stream> stream = feed_.Open();
    if (!stream) {
        Answer(connection, 503, Reason(503), "text/plain; charset=utf-8", "503 too many event streams\n", head,
               "Retry-After: 5\r\n");
        return 503;
    }
    const char* headers =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (mg_write(connection, headers, std::strlen(headers)) <= 0 || head) return 200;
    // The page reconnects by itself, a second after a drop.
    const char* retry = "retry: 1000\n\n";
    if (mg_write(connection, retry, std::strlen(retry)) <= 0) return 200;
    while (std::optional<std::string> message = stream->Next(kKeepAliveMs)) {
        if (mg_write(connection, message->data(), message->size()) <= 0) break;  // the page has gone
    }
    return 200;
}

}  // namespace qv
