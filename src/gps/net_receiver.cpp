#include "gps/net_receiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gps/gpsd_reader.h"
#include "gps/line_splitter.h"
#include "gps/nmea.h"
#include "gps/net_socket.h"

namespace qv {
namespace {

constexpr int kSliceMs = 100;               // how long a wait lasts before the thread looks at its stop flag
constexpr size_t kReadBytes = 64 * 1024;
constexpr size_t kReadsPerWake = 16;        // then the stop flag and the room left are looked at again
constexpr char kClosedBySender[] = "closed by the sender";
constexpr char kSilentLetGo[] = "silent for 5 s, let go";

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// What the reading thread and the window's side share.
struct Shared {
    std::mutex mutex;
    NetStream::Status status;
    std::string held;
    std::atomic<bool> stop{false};
};

class Reader {
public:
    Reader(std::shared_ptr<Shared> shared, GpsSource source) : sh_(std::move(shared)), source_(std::move(source)) {}

    void Run() {
        if (!net::Ready()) return Close("no sockets");
        switch (source_.kind) {
        case SourceKind::tcp:
        case SourceKind::gpsd:
            return RunClient();
        case SourceKind::tcpListen:
            return RunListener();
        case SourceKind::udp:
            return RunDatagrams();
        case SourceKind::serial:
            return Close("not a network source");
        }
    }

private:
    bool Stopped() const { return sh_->stop.load(); }

    void Set(NetStream::State state, const std::string& sender = {}) {
        std::lock_guard lock(sh_->mutex);
        sh_->status.state = state;
        sh_->status.sender = sender;
    }
    void SenderEnded(const char* why) {
        std::lock_guard lock(sh_->mutex);
        sh_->status.state = NetStream::State::waiting;
        sh_->status.sender.clear();
        sh_->status.ended = why;
    }
    void Close(const std::string& why) {
        std::lock_guard lock(sh_->mutex);
        sh_->status.state = NetStream::State::closed;
        sh_->status.sender.clear();
        sh_->status.trouble = why;
    }
    bool Room() {
        std::lock_guard lock(sh_->mutex);
        return sh_->held.size() < SocketOpener::kHeldMax;
    }
    void Put(std::string_view bytes) {
        if (bytes.empty()) return;
        std::lock_guard lock(sh_->mutex);
        sh_->held.append(bytes);
    }
    void Refused() {
        std::lock_guard lock(sh_->mutex);
        ++sh_->status.refused;
    }

    // Reads what the socket has, up to a limit; false once the connection has ended (`why` says how).
    bool Drain(const net::Socket& socket, GpsdReader* gpsd, std::string& why) {
        for (size_t i = 0; i < kReadsPerWake && Room(); ++i) {
            size_t got = 0;
            switch (net::Receive(socket, buffer_.data(), buffer_.size(), got, why)) {
            case net::Io::data:
                ++receipts_;
                if (gpsd) {
                    Put(gpsd->Take(std::string_view(buffer_.data(), got)));
                    std::lock_guard lock(sh_->mutex);
                    sh_->status.server = gpsd->release();
                    if (!gpsd->trouble().empty()) sh_->status.trouble = gpsd->trouble();
                } else {
                    Put(std::string_view(buffer_.data(), got));
                }
                continue;
            case net::Io::wouldBlock:
                return true;
            case net::Io::closed:
                why = "closed by the sender";
                return false;
            case net::Io::failed:
                why = "error " + why;
                return false;
            }
        }
        return true;
    }

    void RunClient() {
        std::string error;
        std::vector<net::Address> addresses = net::Resolve(source_.host, source_.port, false, error);
        if (addresses.empty()) return Close("host not known: " + error);
        net::Socket socket;
        for (const net::Address& address : addresses) {
            if (Stopped()) return;
            error.clear();
            net::Socket trying = net::StartConnect(address, error);
            if (!trying.valid()) continue;
            uint64_t started = NowMs();
            bool made = false;
            while (!Stopped() && NowMs() - started < SocketOpener::kConnectLimitMs) {
                std::vector<net::Waited> w;
                if (!net::Wait({&trying}, {true}, kSliceMs, w)) break;
                if (w[0].writable || w[0].failed) {
                    error = net::ConnectResult(trying);
                    made = error.empty();
                    break;
                }
            }
            if (made) {
                socket = std::move(trying);
                break;
            }
            if (error.empty()) error = "no answer";
        }
        if (Stopped()) return;
        if (!socket.valid()) return Close("cannot connect: " + error);
        std::unique_ptr<GpsdReader> gpsd;
        if (source_.kind == SourceKind::gpsd) {
            gpsd = std::make_unique<GpsdReader>();
            if (!net::SendAll(socket, kGpsdWatch)) return Close("cannot ask gpsd for its sentences");
        }
        Set(NetStream::State::open);
        while (!Stopped()) {
            if (!Room()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // TCP holds the sender back meanwhile
                continue;
            }
            std::vector<net::Waited> w;
            if (!net::Wait({&socket}, {}, kSliceMs, w)) return Close("wait failed");
            if (!w[0].readable && !w[0].failed) continue;
            std::string why;
            if (!Drain(socket, gpsd.get(), why)) return Close(why);
        }
    }

    net::Socket BindSource(bool datagram) {
        std::string error;
        std::vector<net::Address> addresses = net::Resolve(source_.host, source_.port, datagram, error);
        for (const net::Address& address : addresses) {
            net::Socket socket = net::Bind(address, datagram, error);
            if (socket.valid()) return socket;
        }
        Close("cannot listen: " + (error.empty() ? std::string("no address") : error));
        return {};
    }

    void RunListener() {
        net::Socket listener = BindSource(false);
        if (!listener.valid()) return;
        Set(NetStream::State::waiting);
        net::Socket sender;
        uint64_t lastHeard = 0;
        while (!Stopped()) {
            std::vector<const net::Socket*> sockets{&listener};
            bool reading = sender.valid() && Room();
            if (reading) sockets.push_back(&sender);
            std::vector<net::Waited> w;
            if (!net::Wait(sockets, {}, kSliceMs, w)) return Close("wait failed");
            uint64_t now = NowMs();
            if (w[0].readable) {
                net::Address peer;
                net::Socket taken = net::Accept(listener, peer);
                if (taken.valid()) {
                    // One sender at a time: a second is let in only to be shut out at once.
                    if (sender.valid()) {
                        Refused();
                        taken.Abort();
                    } else {
                        sender = std::move(taken);
                        lastHeard = now;
                        Set(NetStream::State::open, net::HostText(peer));
                    }
                }
            }
            uint64_t before = receipts_;
            if (reading && (w[1].readable || w[1].failed)) {
                std::string why;
                if (!Drain(sender, nullptr, why)) {
                    sender.Close();
                    SenderEnded(kClosedBySender);
                }
            } else if (!Room()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // A connection that died without a close (Wi-Fi gone, the phone asleep) would hold the place forever:
            // a sender silent this long is let go, and the next connection is taken. Unread bytes are no silence.
            if (receipts_ != before || !reading) lastHeard = now;
            if (sender.valid() && now - lastHeard >= SocketOpener::kSenderQuietMs) {
                sender.Abort();
                SenderEnded(kSilentLetGo);
            }
        }
    }

    void RunDatagrams() {
        net::Socket socket = BindSource(true);
        if (!socket.valid()) return;
        Set(NetStream::State::waiting);
        std::string taken;
        uint64_t lastFromTaken = 0;
        while (!Stopped()) {
            std::vector<net::Waited> w;
            if (!net::Wait({&socket}, {}, kSliceMs, w)) return Close("wait failed");
            uint64_t now = NowMs();
            if (!taken.empty() && now - lastFromTaken >= SocketOpener::kSenderQuietMs) {
                taken.clear();  // gone quiet: the next sender may be taken
                EndOpenLine();
                Set(NetStream::State::waiting);
            }
            if (!w[0].readable) continue;
            for (size_t i = 0; i < kReadsPerWake; ++i) {
                size_t got = 0;
                net::Address from;
                std::string error;
                net::Io io = net::ReceiveFrom(socket, buffer_.data(), buffer_.size(), got, from, error);
                if (io != net::Io::data) break;
                std::string host = net::HostText(from);
                if (taken.empty()) {
                    taken = host;
                    Set(NetStream::State::open, host);
                }
                if (host != taken) {
                    Refused();
                    continue;
                }
                lastFromTaken = now;
                if (!Room()) continue;  // dropped, as the network would
                TakeDatagram(std::string_view(buffer_.data(), got));
            }
        }
    }

    // Bridges that send by size cut a sentence across datagrams: the unfinished end of one is joined to the next,
    // unless that begins a sentence of its own (then the cut one is ended, and dropped by its checksum). A tail
    // that is already a whole sentence (many apps send one a datagram, without a line end) is ended at once.
    void TakeDatagram(std::string_view datagram) {
        if (datagram.empty()) return;
        if (!open_.empty() && (datagram.front() == '$' || datagram.front() == '!')) EndOpenLine();
        Put(datagram);
        size_t end = datagram.find_last_of("\r\n");
        if (end != std::string_view::npos) open_.clear();
        std::string_view rest = end == std::string_view::npos ? datagram : datagram.substr(end + 1);
        // Beyond the splitter's limit the line is dropped there anyway; only whether it is open matters.
        open_.append(rest.substr(0, LineSplitter::kMaxTail + 1 - std::min(open_.size(), LineSplitter::kMaxTail + 1)));
        if (!open_.empty() && IsCheckedSentence(open_)) EndOpenLine();
    }
    void EndOpenLine() {
        if (open_.empty()) return;
        Put("\r\n");
        open_.clear();
    }

    std::shared_ptr<Shared> sh_;
    GpsSource source_;
    uint64_t receipts_ = 0;  // reads that brought bytes
    std::string open_;       // a datagram sender's unfinished line, as far as it has come
    std::vector<char> buffer_ = std::vector<char>(kReadBytes);
};

class SocketStream final : public NetStream {
public:
    explicit SocketStream(const GpsSource& source) : shared_(std::make_shared<Shared>()) {
        std::promise<void> done;
        finished_ = done.get_future();
        thread_ = std::thread([shared = shared_, source, done = std::move(done)]() mutable {
            try {
                Reader(shared, source).Run();
            } catch (...) {  // out of memory: the stream ends, the window's side makes another
                std::lock_guard lock(shared->mutex);
                shared->status.state = State::closed;
                shared->status.trouble = "failed";
            }
            done.set_value();
        });
    }
    ~SocketStream() override {
        shared_->stop = true;
        // A thread still asking the resolver about a host is not waited for: it ends on its own.
        if (finished_.wait_for(std::chrono::milliseconds(3 * kSliceMs)) == std::future_status::ready) thread_.join();
        else thread_.detach();
    }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Status Poll() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->status;
    }
    std::string Read() override {
        std::lock_guard lock(shared_->mutex);
        return std::exchange(shared_->held, std::string());
    }

private:
    std::shared_ptr<Shared> shared_;
    std::future<void> finished_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NetStream> SocketOpener::Open(const GpsSource& source) {
    return std::make_unique<SocketStream>(source);
}

}  // namespace qv
