#pragma once
// The system's list of COM ports, made on a thread of its own. Listing asks the drivers, and a driver can hold it
// for many seconds: the panel, the search and the settings dialog must answer meanwhile. A listing that never
// ends holds its own thread, never the program's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct PortsPresent {
    std::vector<int32_t> ports;             // ascending
    std::map<int32_t, std::string> names;   // the device's name for a port, where the system knows one
};

class PortList {
public:
    using Lister = std::function<PortsPresent()>;
    // A listing that ended, for the log.
    struct Ended {
        PortsPresent present;
        uint64_t tookMs = 0;
    };

    explicit PortList(Lister lister);
    ~PortList();
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

    // A list made since the last one taken; else one is begun and waited for up to `waitMs` (a quick system
    // answers within the call). Nothing while it is still being made: a listing already under way is not waited for.
    std::optional<PortsPresent> Fresh(uint64_t waitMs);
    // A list begun no earlier than this call (a port plugged in just before is on it), waited for up to
    // `waitMs`; else the last list made (empty before the first). The search's next list is this one too.
    PortsPresent Current(uint64_t waitMs);
    // Each listing once, as it ends.
    std::vector<Ended> TakeEnded();
    // How long the listing under way has taken so far; nothing when none is.
    std::optional<uint64_t> RunningForMs() const;

private:
    struct Shared;
    void BeginLocked();
    Lister lister_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qv
