#pragma once
// Who may see the map page from the network: the phones and tablets paired
// with this computer. Each holds a random token; only the token's hash is
// kept, in a file beside Config.ini. A device pairs with the one offer open at
// a time, a six-digit code shown on this computer or the secret its QR code
// carries; the offer ends after five minutes, one pairing or five wrong tries.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace qv {

// The system's random generator and SHA-256; tests script them.
class Secrets {
public:
    virtual ~Secrets() = default;
    // `bytes` random bytes from the system's generator, or nothing when it gives none.
    virtual std::optional<std::string> Random(size_t bytes) = 0;
    // The 32-byte SHA-256 digest, or nothing when the system cannot make one.
    virtual std::optional<std::string> Sha256(std::string_view data) = 0;
};

// BCrypt's on Windows.
Secrets& SystemSecrets();

struct PairedDevice {
    std::string id;  // its token's hash, in hex: how the file and the window name it
    std::string name;
    int64_t pairedAtMs = 0;  // ms since 1970 (UTC)
    int64_t lastSeenMs = 0;
};

struct PairingOffer {
    std::string code;    // six digits
    std::string secret;  // 32 hex digits, for the QR code's address
    int64_t expiresAtMs = 0;
};

enum class PairingOutcome { paired, wrong, expired, failed };

struct PairingResult {
    PairingOutcome outcome = PairingOutcome::failed;
    std::string token;  // for `paired`: the device's cookie, never kept here
    std::string id;
};

class DeviceKeys {
public:
    static constexpr int64_t kOfferMs = 5 * 60 * 1000;
    static constexpr int kMostTries = 5;
    static constexpr size_t kTokenBytes = 32;  // 256 bits
    static constexpr size_t kMostDevices = 32;
    static constexpr size_t kMostNameBytes = 64;
    // How stale the file's "last seen" may get: not a write for every request.
    static constexpr int64_t kSeenSaveMs = 10 * 60 * 1000;

    // `file` keeps the paired devices ("" for none); `steps` write it.
    DeviceKeys(Secrets& secrets, std::string file, FileSteps& steps = SystemFileSteps());

    // Reads the file; a missing file is no device. A file another program holds is tried again a few times.
    // False for one that still cannot be read, which is then left as it is; before anything is written over
    // it, it is read once more, and if it still cannot be, moved aside (Devices.json.bad) rather than lost.
    bool Load();

    // A new offer in place of any open one; nothing when the system gives no random bytes.
    std::optional<PairingOffer> Offer(int64_t nowMs);
    // The open offer, if it has not ended.
    std::optional<PairingOffer> OpenOffer(int64_t nowMs) const;
    void EndOffer();

    // A device asks to pair with the code typed or the secret its QR code gave; `name` is what it says it is.
    PairingResult Pair(std::string_view code, std::string_view secret, std::string_view name, int64_t nowMs);

    // The id of the paired device a token names, its last sight noted; nothing for any other token.
    std::optional<std::string> Admit(std::string_view token, int64_t nowMs);
    bool IsPaired(std::string_view id) const;

    std::vector<PairedDevice> Devices() const;  // by pairing time
    bool Remove(std::string_view id);           // false when not paired; at once in the file
    bool Rename(std::string_view id, std::string_view name);
    // Writes the last sights when they have changed, at most once in kSeenSaveMs (a failed write counts too),
    // or at once with `now`; off the requests' path. False when the file could not be written.
    bool SaveIfChanged(int64_t nowMs, bool now = false);
    // Changes with every pairing, removal, rename and offer's end: windows showing the list look again.
    uint64_t version() const;
    // False once the file could not be written (the devices hold for this run only).
    bool lastSaveOk() const;
    const std::string& file() const { return file_; }
    // Where an unreadable file was moved aside before the devices were written, if it was.
    std::string movedAside() const;

    // The file's text for these devices, and the devices a file's text names (nothing for a broken one).
    static std::string FileText(const std::vector<PairedDevice>& devices);
    static std::optional<std::vector<PairedDevice>> ParseFile(std::string_view text);

private:
    std::optional<std::string> HashOf(std::string_view token) const;
    bool SaveLocked();
    std::vector<PairedDevice> SortedLocked() const;  // by when they were paired
    mutable std::mutex mutex_;
    Secrets& secrets_;
    std::string file_;
    FileSteps& steps_;
    std::map<std::string, PairedDevice, std::less<>> devices_;  // by id
    std::map<std::string, int64_t, std::less<>> savedSeen_;     // the last sights the file has
    std::optional<PairingOffer> offer_;
    int tries_ = 0;
    uint64_t version_ = 0;
    bool lastSaveOk_ = true;
    bool seenChanged_ = false;
    std::optional<int64_t> seenSaveTriedMs_;
    bool unreadable_ = false;  // the file there could not be read: not to be written over as it is
    std::string movedAside_;
    bool ReadFileLocked();
};

// A short name for a device from its browser's User-Agent ("Pixel 7 · Chrome", "iPhone · Safari").
std::string DeviceNameFrom(std::string_view userAgent);

// "2026-12-13T08:00:00Z" for ms since 1970, and back.
std::string IsoUtc(int64_t ms);
std::optional<int64_t> ParseIsoUtc(std::string_view text);

}  // namespace qv
