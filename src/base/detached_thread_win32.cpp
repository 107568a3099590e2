#include "base/detached_thread.h"

#include <windows.h>
#include <process.h>

#include <memory>

namespace qv {
namespace {

unsigned __stdcall Start(void* work) {
    // The heap copy belongs to this thread from here, freed when the work returns or throws.
    std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(work));
    try {
        (*run)();
    } catch (...) {  // nothing may leave a thread
    }
    return 0;
}

}  // namespace

bool StartDetached(std::function<void()> work) noexcept {
    std::function<void()>* given = nullptr;
    try {
        given = new std::function<void()>(std::move(work));
    } catch (...) {
        return false;
    }
    uintptr_t thread = _beginthreadex(nullptr, 0, Start, given, 0, nullptr);
    if (!thread) {
        // No thread: Start never runs, so the copy is freed here.
        delete given;
        return false;
    }
    // Nobody waits on the thread; closing the handle leaves it running.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

}  // namespace qv
