/*
 * Runs the modal pairing dialog. On opening it fills the address list, asks the key store for a
 * pairing offer and starts a half-second timer. On each tick, Refresh compares the held offer with
 * the store's open one and updates the code and status line. It rebuilds the device list only when
 * the store's version changes. The owner-drawn QR box encodes the chosen address plus the offer's
 * secret, and once the dialog returns, Run tells the store to end the offer.
 */
#include "ui/pairing_window_win32.h"

#include <qrcodegen.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/gdi_win32.h"
#include "base/messages.h"
#include "base/text_codec.h"
#include "res/resource.h"
#include "ui/bound_dialog_win32.h"

namespace qv {
namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;

// "12-13 08:05", local by the configured zone.
std::string ShortTime(int64_t ms, int32_t zoneHours) {
    if (ms <= 0) return "—";
    std::string iso = IsoUtc(ms + static_cast<int64_t>(zoneHours) * 3600000);
    return iso.substr(5, 5) + " " + iso.substr(11, 5);
}

class PairingWindow {
public:
    explicit PairingWindow(PairingWindowInput& in) : in_(in) {}

    // Blocks until the dialog ends. BoundDialogProc routes the dialog's messages to HandleMessage
    // on this object.
    void Run(HINSTANCE instance, HWND owner) {
        DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PAIRING), owner, BoundDialogProc<PairingWindow>,
                        reinterpret_cast<LPARAM>(this));
        in_.keys.EndOffer();  // the window closed: its code pairs nothing more
    }

    HWND hwnd_ = nullptr;
    // Returns TRUE for what is handled here. WM_DRAWITEM for other controls, and all unlisted
    // messages, return FALSE for the dialog's default handling.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_INITDIALOG: return OnInitDialog();
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam == kRefreshTimer) Refresh();
            return TRUE;
        case WM_DRAWITEM:
            if (wParam == IDC_PAIR_QR) {
                OnDrawQr(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            // The timer stops with the dialog, and FALSE lets default handling go on.
            KillTimer(hwnd_, kRefreshTimer);
            return FALSE;
        default: return FALSE;
        }
    }

private:
    LRESULT Send(int id, UINT message, WPARAM w = 0, LPARAM l = 0) {
        return SendDlgItemMessageW(hwnd_, id, message, w, l);
    }
    // Compares with the shown text first. Text of 512 or more characters reads back cut short, so
    // it is always rewritten.
    void SetText(int id, const std::string& utf8) {
        std::wstring wide = Utf8ToWide(utf8);
        wchar_t shown[512] = L"";
        GetDlgItemTextW(hwnd_, id, shown, 512);
        if (wide != shown) SetDlgItemTextW(hwnd_, id, wide.c_str());  // unchanged text does not flicker
    }
    // Reads at most 255 characters.
    std::string Text(int id) {
        wchar_t text[256] = L"";
        GetDlgItemTextW(hwnd_, id, text, 256);
        return WideToUtf8(text);
    }

    BOOL OnInitDialog() {
        // The code large enough to read from the passenger seat.
        codeFont_ = GdiObject<HFONT>(FontOfPoints(L"Consolas", 22, FW_BOLD));
        Send(IDC_PAIR_CODE, WM_SETFONT, reinterpret_cast<WPARAM>(codeFont_.get()), TRUE);
        addresses_ = OfferedAddresses(in_.addresses.Current());
        for (const NetworkAddress& a : addresses_) {
            // The adapter name and address, or the address alone when the adapter has no name.
            std::string label = a.adapter.empty() ? a.address : a.adapter + "：" + a.address;
            Send(IDC_PAIR_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(label).c_str()));
        }
        // With no addresses a placeholder entry is added. Chosen still returns null for it,
        // because addresses_ is empty.
        if (addresses_.empty())
            Send(IDC_PAIR_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(text::kPairNoNetwork).c_str()));
        Send(IDC_PAIR_ADDRESS, CB_SETCURSEL, 0);
        // The list can only be changed when there are two or more addresses.
        EnableWindow(GetDlgItem(hwnd_, IDC_PAIR_ADDRESS), addresses_.size() > 1);
        // The offer is made before ShowAddress and Refresh, so both draw from it.
        offer_ = in_.keys.Offer(in_.clock.NowMs());
        ShowAddress();
        Refresh();
        SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr);
        return TRUE;
    }

    const NetworkAddress* Chosen() {
        auto at = Send(IDC_PAIR_ADDRESS, CB_GETCURSEL);
        // Null when nothing is selected or when the placeholder is selected.
        if (at == CB_ERR || static_cast<size_t>(at) >= addresses_.size()) return nullptr;
        return &addresses_[static_cast<size_t>(at)];
    }

    // The QR code carries the address and the secret; the text, the address alone, for typing with the code.
    void ShowAddress() {
        const NetworkAddress* a = Chosen();
        SetText(IDC_PAIR_URL, a ? PageAddressAt(*a, in_.port) : "");
        InvalidateRect(GetDlgItem(hwnd_, IDC_PAIR_QR), nullptr, TRUE);
    }

    void Refresh() {
        int64_t now = in_.clock.NowMs();
        std::optional<PairingOffer> open = in_.keys.OpenOffer(now);
        if (offer_ && !open) {  // ended: used, timed out or guessed at
            offer_.reset();
            InvalidateRect(GetDlgItem(hwnd_, IDC_PAIR_QR), nullptr, TRUE);
        }
        SetText(IDC_PAIR_CODE, offer_ ? offer_->code : "");
        // Status priority: a failed save, then a file moved aside, then the time left, and
        // otherwise the ended notice.
        if (!in_.keys.lastSaveOk()) {
            SetText(IDC_PAIR_STATE, text::Fill(text::kPairNotSaved, in_.keys.file()));
        } else if (std::string aside = in_.keys.movedAside(); !aside.empty()) {
            SetText(IDC_PAIR_STATE, text::Fill(text::kPairMovedAside, aside));
        } else if (offer_) {
            // Rounds up to whole seconds and never goes below 0. With 61,001 ms left, (61,001 +
            // 999) / 1000 = 62, shown as 1:02.
            int64_t left = std::max<int64_t>(0, (offer_->expiresAtMs - now + 999) / 1000);
            char remaining[16];
            std::snprintf(remaining, sizeof remaining, "%d:%02d", static_cast<int>(left / 60), static_cast<int>(left % 60));
            SetText(IDC_PAIR_STATE, text::Fill(text::kPairCodeValid, remaining));
        } else {
            SetText(IDC_PAIR_STATE, text::kPairCodeEnded);
        }
        uint64_t version = in_.keys.version();
        // listedVersion_ starts at all ones, so the first Refresh lists the devices.
        if (version != listedVersion_) ListDevices(version);
    }

    void ListDevices(uint64_t version) {
        listedVersion_ = version;
        // The selection is kept by id across the rebuild. A device that is gone leaves nothing
        // selected.
        std::string chosen = SelectedId();
        devices_ = in_.keys.Devices();
        Send(IDC_PAIR_DEVICES, LB_RESETCONTENT);
        for (const PairedDevice& d : devices_) {
            std::string line = d.name + "    " + text::Fill(text::kPairDeviceTimes, ShortTime(d.pairedAtMs, in_.timeZoneHours),
                                                          ShortTime(d.lastSeenMs, in_.timeZoneHours));
            Send(IDC_PAIR_DEVICES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(line).c_str()));
        }
        for (size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].id == chosen) Send(IDC_PAIR_DEVICES, LB_SETCURSEL, i);
        // Updates the button states without overwriting a name that may be being typed.
        OnDeviceSelected(false);
    }

    std::string SelectedId() {
        auto at = Send(IDC_PAIR_DEVICES, LB_GETCURSEL);
        if (at == LB_ERR || static_cast<size_t>(at) >= devices_.size()) return {};
        return devices_[static_cast<size_t>(at)].id;
    }

    void OnDeviceSelected(bool fillName) {
        std::string id = SelectedId();
        // The name box, Rename and Remove are enabled only while a device is selected.
        for (int c : {IDC_PAIR_NAME, IDC_PAIR_RENAME, IDC_PAIR_REMOVE}) EnableWindow(GetDlgItem(hwnd_, c), !id.empty());
        if (!fillName) return;
        for (const PairedDevice& d : devices_)
            if (d.id == id) SetText(IDC_PAIR_NAME, d.name);
    }

    void OnCommand(int id, int code) {
        switch (id) {
        case IDC_PAIR_ADDRESS:
            if (code == CBN_SELCHANGE) ShowAddress();
            return;
        case IDC_PAIR_NEW:
            offer_ = in_.keys.Offer(in_.clock.NowMs());
            InvalidateRect(GetDlgItem(hwnd_, IDC_PAIR_QR), nullptr, TRUE);
            Refresh();
            return;
        case IDC_PAIR_DEVICES:
            if (code == LBN_SELCHANGE) OnDeviceSelected(true);
            return;
        case IDC_PAIR_RENAME:
            // Renames to the name box's text. Refresh then relists once the store's version moves.
            if (std::string chosen = SelectedId(); !chosen.empty()) in_.keys.Rename(chosen, Text(IDC_PAIR_NAME));
            Refresh();
            return;
        case IDC_PAIR_REMOVE:
            // in_.removed runs only when Remove reports success and a callback is set.
            if (std::string chosen = SelectedId(); !chosen.empty() && in_.keys.Remove(chosen) && in_.removed)
                in_.removed();
            SetText(IDC_PAIR_NAME, "");
            Refresh();
            return;
        case IDOK:
        case IDCANCEL:
            EndDialog(hwnd_, id);
            return;
        }
    }

    // Black modules on white with the four-module margin readers need, as large as the box allows in whole pixels.
    void OnDrawQr(const DRAWITEMSTRUCT& item) {
        const RECT& box = item.rcItem;
        FillRect(item.hDC, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const NetworkAddress* a = Chosen();
        if (!offer_ || !a) return;
        std::string url = PageAddressAt(*a, in_.port) + "#pair=" + offer_->secret;
        // qrcodegen takes two buffers of the maximum length, one for the code and one as scratch
        // space.
        std::vector<uint8_t> qr(qrcodegen_BUFFER_LEN_MAX), work(qrcodegen_BUFFER_LEN_MAX);
        // Medium error correction, any version, automatic mask, with the correction level raised
        // when the code still fits. On failure the box stays white.
        if (!qrcodegen_encodeText(url.c_str(), work.data(), qr.data(), qrcodegen_Ecc_MEDIUM, qrcodegen_VERSION_MIN,
                                  qrcodegen_VERSION_MAX, qrcodegen_Mask_AUTO, true))
            return;
        int size = qrcodegen_getSize(qr.data());
        int side = std::min(box.right - box.left, box.bottom - box.top);
        // The module size in whole pixels, leaving room for 4 modules on each side. A 200-pixel
        // box and a 33-module code give 200 / 41 = 4 pixels; the size is never below 1.
        int module = std::max(1, side / (size + 8));
        // Centres the code, and the leftover space forms the margin.
        int left = box.left + (box.right - box.left - module * size) / 2;
        int top = box.top + (box.bottom - box.top - module * size) / 2;
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (qrcodegen_getModule(qr.data(), x, y)) {
                    RECT m{left + x * module, top + y * module, left + (x + 1) * module, top + (y + 1) * module};
                    FillRect(item.hDC, &m, black);
                }
    }

    PairingWindowInput& in_;
    GdiObject<HFONT> codeFont_;
    std::vector<NetworkAddress> addresses_;
    std::optional<PairingOffer> offer_;
    std::vector<PairedDevice> devices_;
    uint64_t listedVersion_ = ~0ull;
};

}  // namespace

void ShowPairingWindow(HINSTANCE instance, HWND owner, PairingWindowInput& input) {
    // The window lives on the stack for the whole modal run, which Run blocks on.
    PairingWindow window(input);
    window.Run(instance, owner);
}

}  // namespace qv
