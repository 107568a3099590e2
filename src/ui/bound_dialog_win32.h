#pragma once
// A dialog's own object, bound at WM_INITDIALOG (the dialog's data arrives with it) and handed every message
// after; nothing thrown leaves the dialog procedure.
#include <windows.h>

namespace qv {

template <class Dialog>
INT_PTR CALLBACK BoundDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

}  // namespace qv
