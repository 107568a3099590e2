#include "app/speech_win32.h"

#include <windows.h>
#include <mmsystem.h>
#include <initguid.h>  // the speech API's ids are defined here: MinGW ships no library of them
#include <sapi.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <numbers>

#include "base/detached_thread.h"
#include "base/text_codec.h"

namespace qv {

struct SystemSpeaker::Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::wstring> items;  // empty: a chime
    bool stopping = false;
    std::function<void(const std::string&)> note;  // a line for the log, from the speaking thread
};

namespace {

constexpr size_t kMostWaiting = 4;
const std::wstring kUrgent = L"\x1";  // the queue's word for the urgent tone: no text is ever that  // alarms told faster than they can be said: the oldest go

// Tones one after another, a 16-bit mono WAV in memory: two short rising ones for the chime, three sharp high
// ones for the urgent tone.
std::string ToneWav(std::initializer_list<std::pair<double, double>> tones) {
    constexpr int kRate = 22050;
    std::vector<int16_t> samples;
    for (auto [hz, seconds] : tones) {
        int n = static_cast<int>(kRate * seconds);
        for (int i = 0; i < n; ++i) {
            double fade = std::min(1.0, std::min(i, n - i) / (kRate * 0.01));
            samples.push_back(static_cast<int16_t>(9000 * fade * std::sin(2 * std::numbers::pi * hz * i / kRate)));
        }
    }
    auto u32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i)); };
    auto u16 = [](std::string& s, uint16_t v) { s += static_cast<char>(v); s += static_cast<char>(v >> 8); };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    u32(wav, 36 + data);
    wav += "WAVEfmt ";
    u32(wav, 16);
    u16(wav, 1);
    u16(wav, 1);
    u32(wav, kRate);
    u32(wav, kRate * 2);
    u16(wav, 2);
    u16(wav, 16);
    wav += "data";
    u32(wav, data);
    wav.append(reinterpret_cast<const char*>(samples.data()), data);
    return wav;
}

void Run(std::shared_ptr<SystemSpeaker::Queue> q) {
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ISpVoice* voice = nullptr;
    bool tried = false, noted = false;
    const std::string chime = ToneWav({{880.0, 0.12}, {1318.5, 0.2}});
    const std::string urgent = ToneWav({{1760.0, 0.08}, {0, 0.04}, {1760.0, 0.08}, {0, 0.04}, {1760.0, 0.08}});
    for (;;) {
        std::wstring text;
        {
            std::unique_lock lock(q->mutex);
            q->ready.wait(lock, [&] { return q->stopping || !q->items.empty(); });
            if (q->stopping) break;
            text = std::move(q->items.front());
            q->items.pop_front();
        }
        if (text == kUrgent) {
            PlaySoundW(reinterpret_cast<LPCWSTR>(urgent.data()), nullptr, SND_MEMORY | SND_SYNC | SND_NODEFAULT);
            continue;
        }
        if (!text.empty() && !tried) {
            tried = true;
            // A voice is there when SAPI is and names one: its default, or the first installed.
            ISpObjectToken* token = nullptr;
            if (com && SUCCEEDED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                                                  reinterpret_cast<void**>(&voice))) &&
                (FAILED(voice->GetVoice(&token)) || !token)) {
                voice->Release();
                voice = nullptr;
            }
            if (token) token->Release();
        }
        if (!text.empty() && voice) {
            // A voice named that cannot speak (Wine's speech API names one and speaks with none): a chime from
            // now on, and said once.
            HRESULT spoken = voice->Speak(text.c_str(), SPF_DEFAULT | SPF_IS_NOT_XML, nullptr);
            if (SUCCEEDED(spoken)) continue;
            voice->Release();
            voice = nullptr;
            char code[16];
            std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(spoken));
            if (q->note) q->note(std::string("      - Voice Cannot Speak : Error ") + code + ", Chime Instead");
        } else if (!text.empty() && !noted) {
            if (q->note) q->note("      - No Voice Installed : Chime Instead");
        }
        noted = true;
        PlaySoundW(reinterpret_cast<LPCWSTR>(chime.data()), nullptr, SND_MEMORY | SND_SYNC | SND_NODEFAULT);
    }
    if (voice) voice->Release();
    if (com) CoUninitialize();
}

}  // namespace

SystemSpeaker::SystemSpeaker(std::function<void(const std::string&)> note) : queue_(std::make_shared<Queue>()) {
    queue_->note = std::move(note);
    std::shared_ptr<Queue> q = queue_;
    StartDetached([q] { Run(q); });
}

SystemSpeaker::~SystemSpeaker() {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->ready.notify_all();
}

void SystemSpeaker::Say(const std::string& utf8) {
    std::wstring text = Utf8ToWide(utf8);
    std::lock_guard lock(queue_->mutex);
    if (queue_->items.size() >= kMostWaiting) queue_->items.pop_front();
    queue_->items.push_back(text.empty() ? L" " : text);
    queue_->ready.notify_all();
}

void SystemSpeaker::Urgent() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->items.size() >= kMostWaiting) queue_->items.pop_front();
    queue_->items.push_back(kUrgent);
    queue_->ready.notify_all();
}

void SystemSpeaker::Chime() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->items.size() >= kMostWaiting) queue_->items.pop_front();
    queue_->items.push_back(std::wstring());
    queue_->ready.notify_all();
}

}  // namespace qv
