#pragma once
// Small move-only owners of kernel handles: a file's (closed with CloseHandle) and a directory search's
// (closed with FindClose). Both take INVALID_HANDLE_VALUE for none, as the calls that make them give it.
#include <windows.h>

#include <utility>

namespace qv {

template <BOOL(WINAPI* Close)(HANDLE)>
class Win32Handle {
public:
    Win32Handle() = default;
    explicit Win32Handle(HANDLE h) : h_(h) {}
    Win32Handle(Win32Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    Win32Handle& operator=(Win32Handle&& o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    Win32Handle(const Win32Handle&) = delete;
    Win32Handle& operator=(const Win32Handle&) = delete;
    ~Win32Handle() {
        if (valid()) Close(h_);
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

using FileHandle = Win32Handle<CloseHandle>;
using FindHandle = Win32Handle<FindClose>;

}  // namespace qv
