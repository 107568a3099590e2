#pragma once
// The map page's HTTP server: CivetWeb, built into the program, listening on
// 127.0.0.1, or on every address of the computer for paired phones and
// tablets. It serves the page and its event stream and refuses the rest.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_library.h"
#include "base/timing.h"
#include "web/device_keys.h"
#include "web/drive_list.h"
#include "web/connection_gate.h"
#include "web/live_feed.h"
#include "web/network_addresses.h"
#include "web/route_desk.h"
#include "web/warning_desk.h"
#include "web/web_routes.h"

struct mg_context;
struct sockaddr;
struct mg_connection;

namespace qv {

// The page's files, as the program carries them.
struct WebContent {
    std::string page;    // text/html
    std::string script;  // text/javascript
    std::string style;   // text/css
    std::string tileHost;  // the one other origin the page may load from (its map tiles); empty for none
    // What a device from the network gets until it is paired.
    std::string pairPage, pairScript, pairStyle;
};

// Who the server lets in from the network, and how it knows this computer's addresses.
struct NetworkAccess {
    DeviceKeys* keys = nullptr;
    NetworkAddresses* addresses = nullptr;
    const WallClock* clock = nullptr;  // the devices' pairing and last sight
};

class WebServer {
public:
    static constexpr int kPortsTried = 10;   // the configured port and the next 9
    static constexpr uint64_t kBeatMs = 1000;  // a beat on a quiet stream this often
    static constexpr const char* kDeviceCookie = "qv_device";

    // `maps`, when given, are served at /maps and /tiles/…; `network`'s parts, for serving the network; each
    // outlives the server.
    WebServer(LiveFeed& feed, WebContent content, MapLibrary* maps = nullptr, NetworkAccess network = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens at `port`, or the first free of the next 9, on 127.0.0.1 or (`lan`, with keys and addresses
    // given) on every address of the computer, IPv4 and IPv6: the port taken, or nothing.
    std::optional<int> Start(int port, bool lan = false);
    // The recorded drives, served at /drives and /drives/…; it outlives the server. Set before Start.
    void SetDrives(DriveList* drives) { drives_ = drives; }
    // The route followed, served at /route and loaded or ended by the laptop's page; it outlives the server.
    void SetRoutes(RouteDesk* routes) { routes_ = routes; }
    void SetWarnings(WarningDesk* warnings) { warnings_ = warnings; }
    bool lan() const { return lan_; }
    // A device removed: its streams end now, not at their next news.
    void DeviceRemoved() { feed_.Wake(); }
    // Ends every stream and stops listening; waits for the server's threads.
    void Stop();
    int port() const { return port_; }
    // After a failed Start: the system's error number from binding the last port tried ("10013"), or empty.
    const std::string& bindError() const { return bindError_; }

    // For CivetWeb's callbacks.
    int OnRequest(mg_connection* connection);
    void OnServerMessage(std::string_view message);

private:
    int AnswerTile(mg_connection* connection, const TileRequest& request, bool head);
    int AnswerPairing(mg_connection* connection);
    int AnswerDrive(mg_connection* connection, const WebAnswer& answer, bool head);
    int AnswerRoute(mg_connection* connection, const WebAnswer& answer, bool head);
    int AnswerWarnings(mg_connection* connection, const WebAnswer& answer, bool head);
    int AnswerEvents(mg_connection* connection, bool head, const std::optional<std::string>& device);
    // Whether `address` is one of this computer's now; the list is read again on a miss, once a second at most.
    bool OurAddress(const std::string& address);
    friend int JudgePeer(const ::sockaddr* peer, void* context);
    friend void ConnectionClosed(const mg_connection* connection);
    LiveFeed& feed_;
    WebContent content_;
    MapLibrary* maps_;
    DriveList* drives_ = nullptr;
    RouteDesk* routes_ = nullptr;
    WarningDesk* warnings_ = nullptr;
    NetworkAccess network_;
    mg_context* context_ = nullptr;
    int port_ = 0;
    bool lan_ = false;
    std::string bindError_;
    SystemSteadyClock steady_;
    ConnectionGate gate_;  // who may hold a connection: asked as each is accepted
    std::mutex addressesMutex_;
    std::vector<std::string> addresses_;
    std::optional<uint64_t> addressesReadAt_;
};

}  // namespace qv
