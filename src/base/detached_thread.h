#pragma once
// A thread of its own for work that may never end (a driver that never answers, Google Earth that hangs): started
// and let go, never waited for. On Windows it is the system's own thread: MinGW's std::thread, let go at once with
// detach(), can start its function with nothing to run (the program ended by a fault, or the work never done) when
// the new thread is slow to begin, as it is on a busy machine.
#include <functional>

namespace qv {

// Runs `work` on a new thread; false when no thread could be had (the work is not done).
bool StartDetached(std::function<void()> work) noexcept;

}  // namespace qv
