#pragma once
// The laptop's voice: the system's speech API (SAPI) where a voice is installed, a short chime where none is.
// Spoken on a thread of its own, let go at exit: a voice engine that never answers holds nothing.
#include <functional>
#include <memory>
#include <string>

#include "app/alerts.h"

namespace qv {

class SystemSpeaker final : public Speaker {
public:
    // `note` takes a line for the log: a voice that cannot speak, or none installed (said once).
    explicit SystemSpeaker(std::function<void(const std::string&)> note);
    ~SystemSpeaker() override;
    SystemSpeaker(const SystemSpeaker&) = delete;
    SystemSpeaker& operator=(const SystemSpeaker&) = delete;
    void Say(const std::string& utf8) override;
    void Chime() override;
    void Urgent() override;

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace qv
