/*
 * Keeps the devices paired with the page server and writes them to a JSON file. Offer draws a
 * six-digit code and a secret. Pair checks either one against the open offer, makes a random token
 * and keeps only its SHA-256 as the device's id, so Admit hashes a presented token to find its
 * device. Every change bumps version_ under one mutex. Pairing, removing and renaming save at
 * once, while Admit only marks last-seen times for SaveIfChanged to write later. A file unreadable
 * at Load is never written over: SaveLocked reads it again or renames it aside first.
 */
#include "web/device_keys.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"

namespace qv {
namespace {

using Json = nlohmann::json;

// Lower-case hex, two characters per byte, high nibble first.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Exactly 64 lower-case hex characters, the form HashOf gives a 32-byte digest; an upper-case id
// is refused.
bool IsHexId(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// As long as comparing the texts a guess could match: no early return on the first difference.
bool SameSecret(std::string_view a, std::string_view b) {
    // Only a difference in length returns at once; texts of equal length are compared over every
    // byte.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Printable, trimmed and short; cut on a character's first byte.
std::string CleanName(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // Control bytes are dropped, but bytes from 0x80 up are kept, so multi-byte UTF-8
        // characters pass.
        if (b >= 0x20 && b != 0x7F) out += c;
    }
    size_t first = out.find_first_not_of(' ');
    out.erase(0, first == std::string::npos ? out.size() : first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > DeviceKeys::kMostNameBytes) {
        size_t cut = DeviceKeys::kMostNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace

// Milliseconds since the epoch as whole UTC seconds: 0 gives 1970-01-01T00:00:00Z, and any
// millisecond part is dropped.
std::string IsoUtc(int64_t ms) {
    using namespace std::chrono;
    sys_time<milliseconds> t{milliseconds(ms)};
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<seconds> time{floor<seconds>(t - day)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<int64_t> ParseIsoUtc(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    std::string s(text);
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
    int used = 0;
    // %n must report all 20 characters consumed, so trailing text or a short field is refused.
    if (std::sscanf(s.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ%n", &y, &mo, &d, &h, &mi, &se, &used) != 6 || used != 20)
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year(y), month(mo), day(d)};
    // ok() refuses impossible dates such as February 30.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se);
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

std::string DeviceNameFrom(std::string_view ua) {
    auto has = [&](std::string_view s) { return ua.find(s) != std::string_view::npos; };
    std::string device;
    // The closing parenthesis is searched for only after the opening one; inside stays empty
    // unless both are found.
    size_t open = ua.find('('), close = ua.find(')', open == std::string_view::npos ? 0 : open);
    std::string_view inside = open != std::string_view::npos && close != std::string_view::npos
                                  ? ua.substr(open + 1, close - open - 1)
                                  : std::string_view();
    if (has("iPhone")) device = "iPhone";
    else if (has("iPad")) device = "iPad";
    else if (inside.find("Android") != std::string_view::npos) {
        // "Linux; Android 14; Pixel 7": the model last, unless the browser hides it ("K").
        size_t semi = inside.rfind("; ");
        std::string_view model = semi == std::string_view::npos ? std::string_view() : inside.substr(semi + 2);
        model = model.substr(0, model.find(" Build/"));
        // Falls back to Android when the model is missing, is K, or is the version itself, as in
        // "Linux; Android 14" with no model after it.
        device = model.empty() || model == "K" || model.starts_with("Android") ? "Android" : std::string(model);
    } else if (has("CrOS")) device = "ChromeOS";
    else if (has("Windows")) device = "Windows";
    else if (has("Macintosh")) device = "Mac";
    else if (has("Linux") || has("X11")) device = "Linux";
    // Edge's agent also names Chrome and Safari, and Chrome's names Safari, so the more specific
    // names are tested first.
    std::string browser = has("Edg/") || has("EdgA/")      ? "Edge"
                          : has("Firefox/") || has("FxiOS/") ? "Firefox"
                          : has("SamsungBrowser/")           ? "Samsung Internet"
                          : has("Chrome/") || has("CriOS/")  ? "Chrome"
                          : has("Safari/")                   ? "Safari"
                                                             : "";
    std::string name = device.empty() ? browser : browser.empty() ? device : device + " · " + browser;
    name = CleanName(name);
    // A fixed default name is used when neither a device nor a browser was recognised.
    return name.empty() ? "设备" : name;
}

// secrets and steps are held by reference and must outlive this object.
DeviceKeys::DeviceKeys(Secrets& secrets, std::string file, FileSteps& steps)
    : secrets_(secrets), file_(std::move(file)), steps_(steps) {}

std::string DeviceKeys::FileText(const std::vector<PairedDevice>& devices) {
    Json list = Json::array();
    for (const PairedDevice& d : devices)
        list.push_back({{"id", d.id}, {"name", d.name}, {"paired", IsoUtc(d.pairedAtMs)},
                        {"lastSeen", IsoUtc(d.lastSeenMs)}});
    // Invalid UTF-8 in a name is replaced instead of throwing, so writing the text cannot fail on
    // a name.
    return Json({{"devices", list}}).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<PairedDevice>> DeviceKeys::ParseFile(std::string_view text) {
    Json j = ParseBoundedJson(text);
    // A discarded value means the text did not parse; without a devices array the whole file
    // counts as unreadable.
    if (j.is_discarded() || !j.is_object() || !j.contains("devices") || !j["devices"].is_array()) return std::nullopt;
    std::vector<PairedDevice> devices;
    for (const Json& d : j["devices"]) {
        // An entry that is not whole is passed over: that device pairs again.
        if (!d.is_object() || !d.contains("id") || !d["id"].is_string() || !IsHexId(d["id"].get<std::string>()))
            continue;
        PairedDevice device;
        device.id = d["id"].get<std::string>();
        device.name = d.contains("name") && d["name"].is_string() ? CleanName(d["name"].get<std::string>()) : "";
        auto time = [&](const char* key) {
            std::optional<int64_t> ms;
            if (d.contains(key) && d[key].is_string()) ms = ParseIsoUtc(d[key].get<std::string>());
            return ms.value_or(0);
        };
        // A missing or unparsable time becomes 0.
        device.pairedAtMs = time("paired");
        device.lastSeenMs = time("lastSeen");
        // Entries past kMostDevices are dropped.
        if (devices.size() < kMostDevices) devices.push_back(std::move(device));
    }
    return devices;
}

bool DeviceKeys::Load() {
    std::lock_guard lock(mutex_);
    devices_.clear();
    savedSeen_.clear();
    // Bumped so that anything shown from the old list is redrawn.
    ++version_;
    unreadable_ = false;
    // No file name, or no file yet, is not an error: the list is simply empty.
    if (file_.empty() || !FileExists(file_)) return true;
    // Another program (a backup, a virus scanner) may hold it for a moment.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ReadFileLocked()) return true;
    }
    // Marks the file so that SaveLocked will not write over devices it could not read.
    unreadable_ = true;
    return false;
}

// The file's devices added to those known (a device known already keeps what this run knows of it).
bool DeviceKeys::ReadFileLocked() {
    // A file over 1 MiB is not read.
    std::optional<std::string> text = ReadWholeFile(file_, 1 << 20);
    std::optional<std::vector<PairedDevice>> devices = text ? ParseFile(*text) : std::nullopt;
    if (!devices) return false;
    for (PairedDevice& d : *devices) {
        // A duplicate entry, or a device already known, keeps its first entry.
        if (devices_.count(d.id)) continue;
        savedSeen_[d.id] = d.lastSeenMs;
        devices_[d.id] = std::move(d);
    }
    return true;
}

std::optional<PairingOffer> DeviceKeys::Offer(int64_t nowMs) {
    std::optional<std::string> secret = secrets_.Random(16);
    std::optional<uint32_t> number;
    // Six digits, each code as likely as any other: draws above the last whole million are drawn again.
    for (int i = 0; i < 8 && !number; ++i) {
        std::optional<std::string> r = secrets_.Random(4);
        if (!r || r->size() != 4) break;
        uint32_t v = 0;
        std::memcpy(&v, r->data(), 4);
        // 2^32 is 4294967296, so draws from 4294000000 up are redrawn, leaving 4294 whole millions
        // and 4294 draws per code; if all eight tries fail, no offer is made.
        if (v < 4294000000u) number = v % 1000000u;
    }
    if (!secret || secret->size() != 16 || !number) return std::nullopt;
    char code[8];
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(*number));
    // The lock is taken only after the random draws; a new offer replaces any open one and resets
    // the wrong-try count.
    std::lock_guard lock(mutex_);
    offer_ = PairingOffer{code, Hex(*secret), nowMs + kOfferMs};
    tries_ = 0;
    ++version_;
    return offer_;
}

std::optional<PairingOffer> DeviceKeys::OpenOffer(int64_t nowMs) const {
    std::lock_guard lock(mutex_);
    // An expired offer is reported as none here, but only Pair or EndOffer clears it.
    if (!offer_ || nowMs >= offer_->expiresAtMs) return std::nullopt;
    return offer_;
}

void DeviceKeys::EndOffer() {
    std::lock_guard lock(mutex_);
    if (offer_) ++version_;
    offer_.reset();
}

std::optional<std::string> DeviceKeys::HashOf(std::string_view token) const {
    std::optional<std::string> digest = secrets_.Sha256(token);
    if (!digest || digest->size() != 32) return std::nullopt;
    return Hex(*digest);
}

namespace {
PairingResult Refused(PairingOutcome why) { return {why, {}, {}}; }
}  // namespace

PairingResult DeviceKeys::Pair(std::string_view code, std::string_view secret, std::string_view name, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (!offer_ || nowMs >= offer_->expiresAtMs) {
        if (offer_) ++version_;
        offer_.reset();
        return Refused(PairingOutcome::expired);
    }
    // An empty code or secret never matches, even against an empty one.
    bool right = (!code.empty() && SameSecret(code, offer_->code)) ||
                 (!secret.empty() && SameSecret(secret, offer_->secret));
    if (!right) {
        if (++tries_ >= kMostTries) {  // from anywhere: a guesser ends the offer for everyone
            offer_.reset();
            ++version_;
        }
        return Refused(PairingOutcome::wrong);
    }
    // A full list refuses without ending the offer, so the device can try again once a device is
    // removed.
    if (devices_.size() >= kMostDevices) return Refused(PairingOutcome::failed);
    std::optional<std::string> random = secrets_.Random(kTokenBytes);
    if (!random || random->size() != kTokenBytes) return Refused(PairingOutcome::failed);
    // The token goes back once to the device; only its hash is kept and saved, so the file holds
    // no token.
    std::string token = Hex(*random);
    std::optional<std::string> id = HashOf(token);
    if (!id) return Refused(PairingOutcome::failed);
    std::string shown = CleanName(name);
    // A device paired without a usable name gets the default name.
    devices_[*id] = PairedDevice{*id, shown.empty() ? "设备" : shown, nowMs, nowMs};
    savedSeen_[*id] = nowMs;
    offer_.reset();
    ++version_;
    SaveLocked();
    return {PairingOutcome::paired, token, *id};
}

std::optional<std::string> DeviceKeys::Admit(std::string_view token, int64_t nowMs) {
    // Anything not exactly the token's hex length is refused before hashing, and hashing happens
    // before the lock is taken.
    if (token.size() != kTokenBytes * 2) return std::nullopt;
    std::optional<std::string> id = HashOf(token);
    if (!id) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = devices_.find(*id);
    if (it == devices_.end()) return std::nullopt;
    // A sighting does not bump version_.
    it->second.lastSeenMs = nowMs;
    seenChanged_ = true;  // written now and then by SaveIfChanged, never on a request's path
    return id;
}

bool DeviceKeys::IsPaired(std::string_view id) const {
    std::lock_guard lock(mutex_);
    return devices_.find(id) != devices_.end();
}

std::vector<PairedDevice> DeviceKeys::Devices() const {
    std::lock_guard lock(mutex_);
    return SortedLocked();
}

std::vector<PairedDevice> DeviceKeys::SortedLocked() const {
    std::vector<PairedDevice> list;
    for (const auto& [id, d] : devices_) list.push_back(d);
    // Oldest pairing first; ties keep devices_' own order.
    std::stable_sort(list.begin(), list.end(),
                     [](const PairedDevice& a, const PairedDevice& b) { return a.pairedAtMs < b.pairedAtMs; });
    return list;
}

bool DeviceKeys::Remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return false;
    devices_.erase(it);
    ++version_;
    // The save's result is not returned; lastSaveOk reports it.
    SaveLocked();
    return true;
}

bool DeviceKeys::Rename(std::string_view id, std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(id);
    std::string shown = CleanName(name);
    // A name that cleans to nothing is refused, so a device always keeps a name.
    if (it == devices_.end() || shown.empty()) return false;
    it->second.name = shown;
    ++version_;
    return SaveLocked();
}

bool DeviceKeys::SaveIfChanged(int64_t nowMs, bool now) {
    std::lock_guard lock(mutex_);
    if (!seenChanged_) return true;
    // Within kSeenSaveMs of the last try, unless now is set, nothing is written and the last
    // result is returned.
    if (!now && seenSaveTriedMs_ && nowMs - *seenSaveTriedMs_ < kSeenSaveMs) return lastSaveOk_;
    // Recorded before saving, so a failed save also waits out the interval.
    seenSaveTriedMs_ = nowMs;
    return SaveLocked();
}

bool DeviceKeys::SaveLocked() {
    if (file_.empty()) return true;
    if (unreadable_ && FileExists(file_)) {
        // Read once more (the program holding it may have let go); else kept aside, never written over.
        if (ReadFileLocked()) {
            ++version_;
        } else {
            std::string aside;
            // Tries .bad, then .bad2 to .bad9, and takes the first name not in use.
            for (int n = 1; n < 10 && aside.empty(); ++n) {
                std::string candidate = file_ + (n == 1 ? ".bad" : ".bad" + std::to_string(n));
                if (!FileExists(candidate) && RenameFile(file_, candidate)) aside = candidate;
            }
            // With no free name, nothing is written and the save fails.
            if (aside.empty()) return lastSaveOk_ = false;
            movedAside_ = aside;
            ++version_;
        }
    }
    unreadable_ = false;
    std::string text = FileText(SortedLocked());
    lastSaveOk_ = ReplaceFileWith(file_, {text}, steps_);
    if (lastSaveOk_) {
        // The saved times are refreshed and seenChanged_ cleared only on success, so a failed save
        // is tried again later.
        savedSeen_.clear();
        for (const auto& [id, d] : devices_) savedSeen_[id] = d.lastSeenMs;
        seenChanged_ = false;
    }
    return lastSaveOk_;
}

uint64_t DeviceKeys::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::string DeviceKeys::movedAside() const {
    std::lock_guard lock(mutex_);
    return movedAside_;
}

bool DeviceKeys::lastSaveOk() const {
    std::lock_guard lock(mutex_);
    return lastSaveOk_;
}

}  // namespace qv
