#pragma once
// A receiver on the network: the stream of one source, connected, listened for and read on a thread of its own,
// so that a host that never answers or a flood of bytes never holds up the window. The window's side polls it.
#include <cstdint>
#include <memory>
#include <string>

#include "gps/gps_source.h"

namespace qv {

class NetStream {
public:
    enum class State {
        connecting,  // looking the host up and connecting
        waiting,     // listening, with no sender (yet, or any more)
        open,        // connected, or a sender taken
        closed,      // the connection ended or could not be made: a new stream is needed
    };
    struct Status {
        State state = State::connecting;
        std::string sender;   // a listener's sender ("192.168.43.5"), while it is taken
        std::string trouble;  // why it closed, or gpsd's complaint, for the log
        std::string server;   // gpsd's release, once it has said it
        uint64_t refused = 0; // senders turned away while another was taken
        std::string ended;    // a listener's: why its last sender went ("closed by the sender", or let go when silent)
    };
    virtual ~NetStream() = default;
    virtual Status Poll() = 0;
    // The bytes received since the last read (for gpsd, only its sentences).
    virtual std::string Read() = 0;
};

class NetOpener {
public:
    virtual ~NetOpener() = default;
    // Starts the stream of a network source; never waits.
    virtual std::unique_ptr<NetStream> Open(const GpsSource& source) = 0;
};

// The streams on the system's sockets.
class SocketOpener final : public NetOpener {
public:
    static constexpr size_t kHeldMax = 1024 * 1024;       // unread bytes held at most: then TCP waits, UDP drops
    static constexpr uint64_t kConnectLimitMs = 5000;     // a connect not made by then has failed
    static constexpr uint64_t kSenderQuietMs = 5000;      // a sender silent this long is let go (UDP: may be replaced)
    std::unique_ptr<NetStream> Open(const GpsSource& source) override;
};

}  // namespace qv
