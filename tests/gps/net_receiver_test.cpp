// The network streams on real sockets over the loopback: natively on BSD sockets, and under Wine on Winsock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gps/gpsd_reader.h"
#include "gps/net_receiver.h"
#include "gps/net_socket.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds, for at most 10 s.
template <class Done>
bool Eventually(Done done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

net::Address Loopback(uint16_t port, bool datagram, const char* host = "127.0.0.1") {
    EXPECT_TRUE(net::Ready());  // Winsock started, as the streams do before their first socket
    std::string error;
    return net::Resolve(host, port, datagram, error).at(0);
}

struct Listener {
    net::Socket socket;
    uint16_t port = 0;
    explicit Listener(bool datagram = false) {
        std::string error;
        socket = net::Bind(Loopback(0, datagram), datagram, error);
        port = net::LocalPort(socket);
    }
    net::Socket Take() {
        net::Socket taken;
        net::Address peer;
        Eventually([&] { return (taken = net::Accept(socket, peer)).valid(); });
        return taken;
    }
};

net::Socket Connect(uint16_t port) {
    std::string error;
    net::Socket s = net::StartConnect(Loopback(port, false), error);
    std::vector<net::Waited> w;
    net::Wait({&s}, {true}, 5000, w);
    return s;
}

// What arrives on the stream until `text` has (or 10 s have passed).
std::string ReadUntil(NetStream& stream, std::string_view text) {
    std::string got;
    Eventually([&] {
        got += stream.Read();
        return got.find(text) != std::string::npos;
    });
    return got;
}

// The socket's next bytes, or "" once the peer has closed it.
std::string Received(const net::Socket& s, size_t want) {
    std::string got;
    char buffer[256];
    Eventually([&] {
        size_t n = 0;
        std::string error;
        net::Io io = net::Receive(s, buffer, sizeof buffer, n, error);
        got.append(buffer, n);
        return io == net::Io::closed || io == net::Io::failed || got.size() >= want;
    });
    return got;
}

bool Closed(const net::Socket& s) {
    return Eventually([&] {
        char c;
        size_t n = 0;
        std::string error;
        net::Io io = net::Receive(s, &c, 1, n, error);
        return io == net::Io::closed || io == net::Io::failed;
    });
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

TEST(NetStreams, AClientReadsUntilTheSenderClosesAndSaysWhyItCouldNotConnect) {
    SocketOpener opener;
    Listener app;
    auto stream = opener.Open({SourceKind::tcp, "127.0.0.1", app.port});
    net::Socket served = app.Take();
    ASSERT_TRUE(served.valid());
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::open; }));
    ASSERT_TRUE(net::SendAll(served, kRmc.substr(0, 20)));
    ASSERT_TRUE(net::SendAll(served, kRmc.substr(20)));
    EXPECT_EQ(ReadUntil(*stream, "\r\n"), kRmc);
    served.Close();
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::closed; }));
    EXPECT_EQ(stream->Poll().trouble, "closed by the sender");

    uint16_t nobody = app.port;
    app.socket.Close();
    auto refused = opener.Open({SourceKind::tcp, "127.0.0.1", nobody});
    ASSERT_TRUE(Eventually([&] { return refused->Poll().state == NetStream::State::closed; }));
    EXPECT_EQ(refused->Poll().trouble.rfind("cannot connect: ", 0), 0u) << refused->Poll().trouble;
}

TEST(NetStreams, GpsdIsAskedForItsSentencesAndOnlyTheyArePassedOn) {
    SocketOpener opener;
    Listener gpsd;
    auto stream = opener.Open({SourceKind::gpsd, "127.0.0.1", gpsd.port});
    net::Socket served = gpsd.Take();
    EXPECT_EQ(Received(served, sizeof kGpsdWatch - 1), kGpsdWatch);
    ASSERT_TRUE(net::SendAll(served,
                             "{\"class\":\"VERSION\",\"release\":\"3.22\",\"rev\":\"3.22\",\"proto_major\":3}\r\n"
                             "{\"class\":\"DEVICES\",\"devices\":[{\"path\":\"/dev/ttyUSB0\"}]}\r\n"
                             "{\"class\":\"WATCH\",\"enable\":true,\"nmea\":true}\r\n" +
                                 kRmc + "{\"class\":\"TPV\",\"lat\":\r\n"));
    EXPECT_EQ(ReadUntil(*stream, "\r\n"), kRmc);
    EXPECT_EQ(stream->Poll().server, "3.22");
    EXPECT_EQ(stream->Poll().trouble, "");
}

TEST(NetStreams, AListenerTakesOneSenderAtATime) {
    Listener probe;
    uint16_t port = probe.port;
    probe.socket.Close();
    SocketOpener opener;
    auto stream = opener.Open({SourceKind::tcpListen, "127.0.0.1", port});
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::waiting; }));

    net::Socket first = Connect(port);
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::open; }));
    EXPECT_EQ(stream->Poll().sender, "127.0.0.1");
    net::Socket second = Connect(port);
    EXPECT_TRUE(Closed(second));
    EXPECT_EQ(stream->Poll().refused, 1u);
    net::SendAll(first, kRmc);
    EXPECT_EQ(ReadUntil(*stream, "\r\n"), kRmc);

    // The first one gone, the next is taken.
    first.Close();
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::waiting; }));
    EXPECT_EQ(stream->Poll().ended, "closed by the sender");
    net::Socket third = Connect(port);
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::open; }));
    net::SendAll(third, "$GPGGA\r\n");
    EXPECT_EQ(ReadUntil(*stream, "\r\n"), "$GPGGA\r\n");
    // Silent without a close: let go, and said so.
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::waiting; }));
    EXPECT_EQ(stream->Poll().ended, "silent for 5 s, let go");

    // A second listener on the same port cannot be: said, not taken over.
    auto twice = opener.Open({SourceKind::tcpListen, "127.0.0.1", port});
    ASSERT_TRUE(Eventually([&] { return twice->Poll().state == NetStream::State::closed; }));
    EXPECT_EQ(twice->Poll().trouble.rfind("cannot listen: ", 0), 0u);
}

TEST(NetStreams, DatagramsJoinCutSentencesEndWholeOnesAndComeFromOneSender) {
    Listener probe(true);
    uint16_t port = probe.port;
    probe.socket.Close();
    SocketOpener opener;
    auto stream = opener.Open({SourceKind::udp, "127.0.0.1", port});
    ASSERT_TRUE(Eventually([&] { return stream->Poll().state == NetStream::State::waiting; }));

    std::string error;
    net::Socket phone = net::Bind(Loopback(0, true), true, error);
    auto send = [&](const net::Socket& from, std::string_view text) {
        return net::SendTo(from, Loopback(port, true), text);
    };
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
    send(phone, gga);  // a whole sentence without a line end: ended at once
    EXPECT_EQ(ReadUntil(*stream, "\r\n"), gga + "\r\n");
    EXPECT_EQ(stream->Poll().sender, "127.0.0.1");
    // Cut across two datagrams, as a bridge that sends by size does: joined, every second alike.
    for (int second = 0; second < 2; ++second) {
        send(phone, kRmc.substr(0, 30));
        send(phone, kRmc.substr(30));
        EXPECT_EQ(ReadUntil(*stream, "\r\n"), kRmc);
    }
#ifndef _WIN32
    // Another host is turned away while the first sends. (Wine gives datagrams from 127.0.0.2 the source
    // 127.0.0.1, so this is checked natively only.)
    net::Socket other = net::Bind(Loopback(0, true, "127.0.0.2"), true, error);
    ASSERT_TRUE(other.valid());
    send(other, "$GPGGA,2\r\n");
    ASSERT_TRUE(Eventually([&] { return stream->Poll().refused == 1; }));
#endif
    // A cut sentence whose rest never came is ended where the next sentence begins: never joined to it.
    send(phone, "$GPGGA,3");
    send(phone, "$GPGGA,4\r\n");
    EXPECT_EQ(ReadUntil(*stream, "4\r\n"), "$GPGGA,3\r\n$GPGGA,4\r\n");
}

TEST(GpsdLines, OnlySentencesPassAndTheJsonIsReadForWhatTheWatchNeeds) {
    GpsdReader r;
    EXPECT_EQ(r.devices(), -1);
    // Split anywhere, sentences and JSON interleaved, gpsd's own line ends.
    std::string all = "{\"class\":\"VERSION\",\"release\":\"3.25\"}\n" + kRmc + "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24\n" +
                      "{\"class\":\"DEVICES\",\"devices\":[]}\r\n" + "not nmea\r\n" + "{broken json\r\n";
    std::string out;
    for (size_t i = 0; i < all.size(); i += 7) out += r.Take(std::string_view(all).substr(i, 7));
    EXPECT_EQ(out, kRmc + "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24\r\n");
    EXPECT_EQ(r.release(), "3.25");
    EXPECT_EQ(r.devices(), 0);
    EXPECT_EQ(r.trouble(), "");

    GpsdReader refused;
    refused.Take("{\"class\":\"WATCH\",\"enable\":true,\"nmea\":false}\n");
    EXPECT_EQ(refused.trouble(), "WATCH without NMEA");
    refused.Take("{\"class\":\"ERROR\",\"message\":\"Unrecognized request '?WACH'\"}\n");
    EXPECT_EQ(refused.trouble(), "Unrecognized request '?WACH'");
    // Wrong types and an endless line are passed over without harm.
    GpsdReader odd;
    EXPECT_EQ(odd.Take("{\"class\":7,\"release\":[1]}\n{\"class\":\"DEVICES\",\"devices\":{}}\n" + std::string(100000, '$') +
                       "\n" + kRmc),
              kRmc);
    EXPECT_EQ(odd.devices(), 0);
}

}  // namespace
}  // namespace qv
