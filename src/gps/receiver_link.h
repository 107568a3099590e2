#pragma once
// The link to the receiver: opening and closing its serial port, the state
// pictures, finding the receiver by itself, and noticing when it goes away
// and coming back when it returns.
#include <functional>
#include <optional>
#include <string>

#include "base/message_pump.h"
#include "base/run_log.h"
#include "base/settings.h"
#include "base/timing.h"
#include "gps/gps_fix.h"
#include "gps/gps_source.h"
#include "gps/net_receiver.h"
#include "gps/port_search.h"
#include "gps/quick_fixes.h"
#include "gps/serial_port.h"
#include "gps/state_pictures.h"
#include "base/status_line.h"

namespace qv {

// What the fix cycle reads from the receiver, and tells about what it read.
class ReceiverInput {
public:
    virtual ~ReceiverInput() = default;
    // What arrived since the last read; nothing while there is no link.
    virtual std::optional<std::string> ReadReceiver() = 0;
    // An RMC sentence with a good checksum came from `talker`; `accepted` when that talker is listed.
    virtual void OnRmc(const std::string& /*talker*/, bool /*accepted*/) {}
};

class ReceiverLink final : public ReceiverInput {
public:
    static constexpr uint64_t kSilenceMs = 5000;        // no byte for this long: the receiver is silent
    static constexpr uint64_t kRetryMs = 3000;          // a lost link is tried again this often
    static constexpr uint64_t kSearchAgainMs = 10000;   // a search that found nothing starts again after this
    static constexpr uint64_t kFoundTextMs = 5000;      // how long "found" stays on the panel
    static constexpr uint64_t kTalkerHintMs = 5000;     // no accepted RMC for this long, another talker's came
    static constexpr size_t kMaxHeld = 1024 * 1024;     // read ahead of the fix cycle at most this much
    static constexpr uint64_t kNetRetryMs = 2000;       // a network source is connected again this often

    struct Services {
        AppSettings& settings;
        GpsFix& fix;
        SerialPort& port;
        StatePictures& panel;
        StatusLine& status;
        MessagePump& pump;
        PortFinder& finder;
        const SteadyClock& clock;
        const RunLog& log;
        std::function<void()> reloadSettings;  // reads Config.ini again: the user asked for it
        std::function<void()> reloadReceiverKeys;  // reads again only the port, speed and talkers
        std::function<void()> opened;          // the link is open: the camera is brought down to EyeHigh
        NetOpener* network = nullptr;          // the receivers on the network ([GPS] Source); none: serial only
        // Each RMC as soon as its last byte is read (for the live map); none: nothing is decoded ahead.
        std::function<void(const QuickFix&)> quickFix;
    };

    enum class Phase {
        closed,        // not opened yet, or a port that was not found
        opening,       // the user's open: the configured port, opened aside
        open,          // reading
        searching,     // Port=0: looking for the receiver
        reconnecting,  // lost: trying to open it again
    };

    explicit ReceiverLink(Services services);

    // Opens the configured port, showing what happens in txtState; on success
    // the camera is brought down to the configured eye height. With Port 0 it
    // searches for the receiver instead; with a Source, the network is read. Never fails.
    void OpenGPS();
    void CloseGPS();
    // A double click on state picture `index`: the red one (0) re-reads the
    // settings and opens the link; the grey one (1) re-reads them and opens
    // the link again (a receiver that says nothing, or another talker); the blue one does nothing.
    void OnStateImageDoubleClick(int index);
    // Closes the link and opens it with the settings in force, without reading Config.ini.
    void Reopen();
    // The talker the panel's hint names while it shows ("GN"), or nothing.
    std::optional<std::string> HintedTalker() const;
    // True while the panel says no receiver was found (on the configured port, or by the search).
    bool NothingFound() const { return nothingFound_; }
    // Called a few times a second: silence, the talker hint, the search and reconnection.
    void OnTick();
    // Called often (every few tens of ms): reads what has arrived, so that each fix is told as soon as its
    // sentence is whole. The fix cycle still gets every byte at its own tick.
    void ReadAhead();

    std::optional<std::string> ReadReceiver() override;
    void OnRmc(const std::string& talker, bool accepted) override;

    Phase phase() const { return phase_; }

private:
    void StartSearch(uint64_t now);
    void StepSearch(uint64_t now);
    void StartReopen(uint64_t now);
    void StepReopen(uint64_t now);
    void StepOpening(uint64_t now);
    void Lose(uint64_t now, bool silent);
    // Reads what arrived into `received_`; false when the port has gone.
    bool Drain(uint64_t now);
    void Opened(uint64_t now);
    void Say(const std::string& text);
    void Quiet();
    // The configured port or speed cannot be used: said, naming the value, and nothing is opened.
    bool Refused();

    // The network source: connected (or listened on) aside, lost on a close or 5 s of silence, tried again.
    void OpenNetwork(const GpsSource& source, uint64_t now);
    void StartStream(uint64_t now);
    void StepNetwork(uint64_t now);
    void LoseNetwork(uint64_t now, const std::string& why);
    bool Listening() const { return source_.kind == SourceKind::tcpListen || source_.kind == SourceKind::udp; }
    void NoteStream(const NetStream::Status& status, uint64_t now);
    void HintOtherTalker(uint64_t now);
    // Moves what the stream has into `received_` (up to the bound), as a byte of the receiver; false when none.
    bool TakeFromStream(uint64_t now);
    // Bytes read: kept for the fix cycle, and decoded ahead of it.
    void Received(std::string_view bytes, uint64_t now);
    // Lets the stream go; a new one starts on the tick after the retry time.
    void RetryStream(uint64_t now);

    Services s_;
    Phase phase_ = Phase::closed;
    PortSearch search_;
    std::unique_ptr<ProbePort> reopening_;  // the configured port, being opened (again)
    SerialSettings reopenSettings_;
    SerialSettings lineSettings_;           // the speed last given: an empty Setting keeps it
    uint64_t reopenStarted_ = 0;
    uint64_t nextAttempt_ = 0;
    uint64_t lastByte_ = 0;
    uint64_t lastAccepted_ = 0;
    std::string foreignTalker_;
    uint64_t foreignAt_ = 0;
    bool foreignSeen_ = false;
    uint64_t foundTextUntil_ = 0;
    bool hintShown_ = false;
    bool nothingFound_ = false;
    std::string received_;  // read between receiver ticks, for the next one
    QuickFixes quick_;      // the same bytes, decoded as they come
    GpsSource source_;      // serial, or the network source being read
    std::unique_ptr<NetStream> stream_;
    uint64_t streamStarted_ = 0;
    uint64_t connectedAt_ = 0;      // when a stream after a loss connected, while it has sent nothing
    std::string senderShown_;       // the listener's sender last named
    uint64_t refusedLogged_ = 0;
    bool refusalLogged_ = false;    // a refused sender was logged since the last loss
    std::string noteLogged_;        // gpsd's release or trouble, logged once
};

}  // namespace qv
