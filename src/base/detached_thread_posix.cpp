/*
 * Runs the work on a std::thread detached at once; false when the thread cannot be made.
 */
#include "base/detached_thread.h"

#include <thread>

namespace qv {

bool StartDetached(std::function<void()> work) noexcept {
    try {
        std::thread([work = std::move(work)] {
            try {
                work();
            } catch (...) {  // nothing may leave a thread
            }
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qv
