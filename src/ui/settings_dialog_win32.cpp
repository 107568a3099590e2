/*
 * Fills a modal settings dialog from the settings in force and hands back the edited settings on
 * OK. SettingsDialog fills its controls once from FormOf(in_.shown) and then sets filled_. After
 * that, every notification re-reads the whole form through Read, checks it with ReadForm, writes
 * each field's trouble into a red static and enables OK only when there are none. The maps and
 * warnings windows edit copies that SettingsDialog keeps in map_, gcj02_ and warnings_; these
 * reach the result only through the settings dialog's own OK. Each dialog class gives
 * BoundDialogProc its public hwnd_ and HandleMessage.
 */
#include "ui/settings_dialog_win32.h"

#include <algorithm>
#include <array>
#include <map>

#include <shellapi.h>
#include <shlobj.h>

#include "base/messages.h"
#include "base/text_codec.h"
#include "res/resource.h"
#include "ui/bound_dialog_win32.h"

namespace qv {
namespace {

// Sent to itself after a speed is picked from the list: the list's edit takes the pick only after telling.
constexpr UINT kSpeedPicked = WM_APP + 1;

// Each form field that can have a trouble, paired with the static that shows its reason. Refresh
// writes only these statics, and OnControlColour paints only these red, so a trouble on a field
// not listed here is never shown, yet it still keeps OK disabled.
const std::map<FormField, int> kReasonOf = {
    {FormField::source, IDC_NET_WHY},           {FormField::setting, IDC_SPEED_WHY},
    {FormField::talkers, IDC_TALKERS_WHY},
    {FormField::eyeHigh, IDC_EYE_HIGH_WHY},     {FormField::precision, IDC_PRECISION_WHY},
    {FormField::trackFile, IDC_TRACK_FILE_WHY}, {FormField::webPort, IDC_WEB_PORT_WHY},
    {FormField::tileUrl, IDC_TILE_URL_WHY},     {FormField::tileAttribution, IDC_TILE_ATTRIBUTION_WHY},
};

// Each label's index becomes its item data in IDC_OPEN_BROWSER, and the combo is selected by
// f.openBrowser, so the order here fixes which number each label stands for.
const char* const kOpenBrowserChoices[] = {text::kOpenBrowserNever, text::kOpenBrowserWithoutEarth,
                                           text::kOpenBrowserAlways};
// The index is stored as item data and cast back to AlertSound in Read, so this order must follow
// the enum's numbering.
const char* const kSoundChoices[] = {text::kSoundVoice, text::kSoundChime, text::kSoundOff};  // as AlertSound
// The index is the item data that Read returns as netKind and that NetKindPort receives when the
// kind changes.
const std::array<const char*, kNetKinds> kNetKindLabels = {text::kNetKindTcp, text::kNetKindListen, text::kNetKindUdp,
                                                   text::kNetKindGpsd};
// The setting strings for the tile datum combo's item data 0 and 1. Everywhere here, index 1 is
// the one compared with "GCJ02".
const char* const kDatums[] = {"WGS84", "GCJ02"};
// Shared by both datum combos; position 1 is taken as GCJ02 by the maps window and by the tile
// datum combo alike.
const char* const kDatumLabels[] = {text::kDatumWgs84, text::kDatumGcj02};

// The offline maps window: each map found with its state, its datum, the one the page shows first, and the
// maps folder opened in Explorer. What it changes goes back to the settings dialog, whose OK writes it.
class MapsDialog {
public:
    // maps_ is held by reference, so the vector must outlive the dialog. first and gcj02 are kept
    // as copies, so Cancel leaves the caller's values untouched.
    MapsDialog(const std::vector<MapChoice>& maps, std::string first, std::map<std::string, bool> gcj02,
               std::string folder)
        : maps_(maps), first_(std::move(first)), gcj02_(std::move(gcj02)), folder_(std::move(folder)) {}

    // True only when the dialog ended with IDOK.
    bool Run(HINSTANCE instance, HWND owner) {
        return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAPS), owner, BoundDialogProc<MapsDialog>,
                               reinterpret_cast<LPARAM>(this)) == IDOK;
    }
    const std::string& first() const { return first_; }
    const std::map<std::string, bool>& gcj02() const { return gcj02_; }

    HWND hwnd_ = nullptr;
    // The WM_INITDIALOG result is passed on as it is; any message besides it and WM_COMMAND
    // returns FALSE for default handling.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) return OnInitDialog();
        if (message == WM_COMMAND) {
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }

private:
    LRESULT Send(int id, UINT message, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageW(hwnd_, id, message, w, l); }
    // A map counts as usable only when its index is in range and its trouble text is empty.
    // Troubled maps are still listed, but they cannot be picked first and have no datum.
    bool Usable(size_t i) const { return i < maps_.size() && maps_[i].trouble.empty(); }

    // The "first" combo gets online as item 0 with no item data of its own. Each usable map gets i
    // + 1, so that 0 can stand for online: the third map (i = 2) stores 3, and IDOK maps 3 back to
    // maps_[2].
    BOOL OnInitDialog() {
        for (const MapChoice& m : maps_)
            Send(IDC_MAP_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(MapChoiceLabel(m)).c_str()));
        for (const char* label : kDatumLabels)
            Send(IDC_MAP_DATUM, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(label).c_str()));
        Send(IDC_MAP_FIRST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(text::kMapOnline).c_str()));
        int chosen = 0;
        for (size_t i = 0; i < maps_.size(); ++i) {
            if (!Usable(i)) continue;
            auto at = Send(IDC_MAP_FIRST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(maps_[i].name).c_str()));
            Send(IDC_MAP_FIRST, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i + 1));
            // first_ matches a map by name or by file name. If several match, the last one wins;
            // if none matches, chosen stays 0, which is online.
            if (!first_.empty() && (first_ == maps_[i].name || first_ == maps_[i].file)) chosen = static_cast<int>(at);
        }
        Send(IDC_MAP_FIRST, CB_SETCURSEL, static_cast<WPARAM>(chosen));
        // Selects the first map so the datum combo has something to show. On an empty list the
        // call fails, Selected gives nothing, and the datum stays cleared and disabled.
        Send(IDC_MAP_LIST, LB_SETCURSEL, 0);
        OnMapSelected();
        return TRUE;
    }

    // Nothing when the list has no selection or the index lies past maps_.
    std::optional<size_t> Selected() {
        auto at = Send(IDC_MAP_LIST, LB_GETCURSEL);
        if (at == LB_ERR || static_cast<size_t>(at) >= maps_.size()) return std::nullopt;
        return static_cast<size_t>(at);
    }

    // A datum the user already chose in this window (kept in gcj02_ by file name) wins over the
    // map's own gcj02 flag. An unusable map or no selection clears the combo with -1 and disables
    // it.
    void OnMapSelected() {
        std::optional<size_t> i = Selected();
        bool usable = i && Usable(*i);
        bool gcj02 = false;
        if (usable) {
            auto it = gcj02_.find(maps_[*i].file);
            gcj02 = it != gcj02_.end() ? it->second : maps_[*i].gcj02;
        }
        Send(IDC_MAP_DATUM, CB_SETCURSEL, usable ? (gcj02 ? 1 : 0) : static_cast<WPARAM>(-1));
        EnableWindow(GetDlgItem(hwnd_, IDC_MAP_DATUM), usable);
    }

    void OnCommand(int id, int code) {
        switch (id) {
        case IDC_MAP_LIST:
            if (code == LBN_SELCHANGE) OnMapSelected();
            return;
        case IDC_MAP_DATUM:
            if (code == CBN_SELCHANGE) {
                // Only the selected usable map's entry is written, keyed by file name, with list
                // index 1 meaning GCJ02.
                if (std::optional<size_t> i = Selected(); i && Usable(*i))
                    gcj02_[maps_[*i].file] = Send(IDC_MAP_DATUM, CB_GETCURSEL) == 1;
            }
            return;
        case IDC_OPEN_MAP_FOLDER: {
            // Made first, so that the user can put a map file in at once.
            std::wstring folder = Utf8ToWide(folder_);
            // Creates the folder together with any missing parents; the result is not checked, so
            // a folder that already exists still gets opened.
            SHCreateDirectoryExW(hwnd_, folder.c_str(), nullptr);
            ShellExecuteW(hwnd_, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
        // The pick is stored by name even when it was matched by file name at start. CB_ERR or
        // item data 0 give an empty string, which stands for online.
        case IDOK: {
            auto at = Send(IDC_MAP_FIRST, CB_GETCURSEL);
            auto data = at == CB_ERR ? 0 : Send(IDC_MAP_FIRST, CB_GETITEMDATA, static_cast<WPARAM>(at));
            first_ = data > 0 ? maps_[static_cast<size_t>(data - 1)].name : "";
            EndDialog(hwnd_, IDOK);
            return;
        }
        case IDCANCEL:
            EndDialog(hwnd_, IDCANCEL);
            return;
        }
    }

    const std::vector<MapChoice>& maps_;
    std::string first_;
    std::map<std::string, bool> gcj02_;
    std::string folder_;
};

// The warnings window: each warning file with its points and what could not be read, and the switch. What it
// changes goes back to the settings dialog, whose OK writes it.
class WarningsDialog {
public:
    // files_ is a reference as well; the summaries must outlive the window.
    WarningsDialog(const std::vector<WarningFileSummary>& files, bool on, std::string folder)
        : files_(files), on_(on), folder_(std::move(folder)) {}

    bool Run(HINSTANCE instance, HWND owner) {
        return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_WARNINGS), owner, BoundDialogProc<WarningsDialog>,
                               reinterpret_cast<LPARAM>(this)) == IDOK;
    }
    bool on() const { return on_; }

    HWND hwnd_ = nullptr;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            for (const std::string& line : WarningFileLines(files_))
                SendDlgItemMessageW(hwnd_, IDC_WARNING_LIST, LB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(Utf8ToWide(line).c_str()));
            // Gives the list a horizontal extent of 1200 pixels, so lines wider than the list can
            // be scrolled to.
            SendDlgItemMessageW(hwnd_, IDC_WARNING_LIST, LB_SETHORIZONTALEXTENT, 1200, 0);
            CheckDlgButton(hwnd_, IDC_WARNINGS_ON, on_ ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        }
        if (message != WM_COMMAND) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_OPEN_WARNING_FOLDER: {
            std::wstring folder = Utf8ToWide(folder_);
            SHCreateDirectoryExW(hwnd_, folder.c_str(), nullptr);
            ShellExecuteW(hwnd_, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            break;
        }
        case IDOK:
            // The switch is read only on OK; after Cancel, on_ keeps the value it was given.
            on_ = IsDlgButtonChecked(hwnd_, IDC_WARNINGS_ON) == BST_CHECKED;
            EndDialog(hwnd_, IDOK);
            break;
        case IDCANCEL: EndDialog(hwnd_, IDCANCEL); break;
        }
        // Every WM_COMMAND is reported as handled, including ids this switch does not handle.
        return TRUE;
    }

private:
    const std::vector<WarningFileSummary>& files_;
    bool on_;
    std::string folder_;
};

// Keeps maxZoom_, map_ and warnings_ apart from the controls, starting from the shown settings.
// They have no control on this form, and Read writes them into each form it builds.
class SettingsDialog {
public:
    explicit SettingsDialog(const SettingsDialogInput& input)
        : in_(input), maxZoom_(input.shown.TileMaxZoom), map_(input.shown.Map), warnings_(input.shown.Warnings) {}

    // result_ is filled only in the IDOK branch of OnCommand, so any other way of closing the
    // dialog gives nothing.
    std::optional<SettingsDialogResult> Run(HINSTANCE instance, HWND owner) {
        instance_ = instance;
        INT_PTR r = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), owner, BoundDialogProc<SettingsDialog>,
                                    reinterpret_cast<LPARAM>(this));
        if (r == IDOK) return result_;
        return std::nullopt;
    }

    HWND hwnd_ = nullptr;
    // kSpeedPicked is the message the dialog posts to itself from the speed combo.
    // WM_CTLCOLORSTATIC gets a brush back only for the reason statics.
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case kSpeedPicked:
            OnSpeedPicked();
            return TRUE;
        case WM_CTLCOLORSTATIC:
            return OnControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        default:
            return FALSE;
        }
    }

private:
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

    // The buffer holds one extra character for the terminating null and is then cut to the count
    // GetWindowTextW copied, so an empty control gives "".
    std::string Text(int id) const {
        HWND item = Item(id);
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
        return WideToUtf8(text);
    }
    void SetText(int id, const std::string& utf8) { SetWindowTextW(Item(id), Utf8ToWide(utf8).c_str()); }
    bool Checked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
    void Check(int id, bool on) { CheckDlgButton(hwnd_, id, on ? BST_CHECKED : BST_UNCHECKED); }

    // With no sorting, the new item goes at the end and the returned index follows the order of
    // adding.
    int AddChoice(int id, const std::string& label, LPARAM data) {
        auto at = static_cast<int>(SendDlgItemMessageW(hwnd_, id, CB_ADDSTRING, 0,
                                                       reinterpret_cast<LPARAM>(Utf8ToWide(label).c_str())));
        SendDlgItemMessageW(hwnd_, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
        return at;
    }
    // Selects the first item whose data matches. If none matches, the selection is cleared, so
    // Chosen gives nothing and Read falls back to the shown value.
    void Choose(int id, LPARAM data) {
        auto n = static_cast<int>(SendDlgItemMessageW(hwnd_, id, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (SendDlgItemMessageW(hwnd_, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
                SendDlgItemMessageW(hwnd_, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                return;
            }
        SendDlgItemMessageW(hwnd_, id, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
    std::optional<LPARAM> Chosen(int id) const {
        auto at = SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0);
        if (at == CB_ERR) return std::nullopt;
        return SendDlgItemMessageW(hwnd_, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    }

    // Each combo is filled and then selected by item data taken from the form. Editable texts are
    // set directly, and the speed combo's items all carry 0, because the speed is read back by its
    // text.
    BOOL OnInitDialog() {
        const SettingsForm f = FormOf(in_.shown);
        // The lists' items are added in order and kept unsorted: CBS_SORT is not set.
        CheckRadioButton(hwnd_, IDC_SOURCE_SERIAL, IDC_SOURCE_NETWORK, f.network ? IDC_SOURCE_NETWORK : IDC_SOURCE_SERIAL);
        for (size_t i = 0; i < kNetKindLabels.size(); ++i) AddChoice(IDC_NET_KIND, kNetKindLabels[i], static_cast<LPARAM>(i));
        Choose(IDC_NET_KIND, static_cast<LPARAM>(f.netKind));
        SetText(IDC_NET_HOST, f.netHost);
        SetText(IDC_NET_PORT, f.netPort);
        for (const PortChoice& p : in_.ports) AddChoice(IDC_PORT, p.label, p.port);
        Choose(IDC_PORT, f.port);
        for (const char* speed : SpeedChoices()) AddChoice(IDC_SPEED, speed, 0);
        // An empty setting shows the first speed choice instead of a blank field.
        SetText(IDC_SPEED, f.setting.empty() ? SpeedChoices()[0] : f.setting);
        for (size_t i = 0; i < kTalkerIds.size(); ++i) Check(IDC_TALKER_FIRST + static_cast<int>(i), f.talkers[i]);
        Check(IDC_OPEN_AT_START, f.openAtStart);
        SetText(IDC_EYE_HIGH, f.eyeHigh);
        for (const TimeZoneChoice& z : TimeZoneChoices(f.timeZone)) AddChoice(IDC_TIME_ZONE, z.label, z.hours);
        Choose(IDC_TIME_ZONE, f.timeZone);
        SetText(IDC_PRECISION, f.precisionMetres);
        Check(IDC_LIVE_TRACK, f.liveTrack);
        SetText(IDC_TRACK_FILE, f.trackFile);
        Check(IDC_WRITE_LOG, f.writeLog);
        Check(IDC_SAVE_GPX, f.saveGpx);
        Check(IDC_RAW_LOG, f.rawLog);
        Check(IDC_WEB_ENABLED, f.webEnabled);
        SetText(IDC_WEB_PORT, f.webPort);
        for (LPARAM i = 0; i < 3; ++i) AddChoice(IDC_OPEN_BROWSER, kOpenBrowserChoices[i], i);
        Choose(IDC_OPEN_BROWSER, f.openBrowser);
        for (LPARAM i = 0; i < 3; ++i) AddChoice(IDC_ALERT_SOUND, kSoundChoices[i], i);
        Choose(IDC_ALERT_SOUND, static_cast<int32_t>(f.alertSound));
        Check(IDC_WEB_LAN, f.webLan);
        for (size_t i = 0; i < TilePresets().size(); ++i)
            AddChoice(IDC_TILE_PRESET, TilePresets()[i].name, static_cast<LPARAM>(i));
        // The "own" item's data is one past the last preset; OnTilePreset takes such a value as a
        // URL typed by hand.
        AddChoice(IDC_TILE_PRESET, text::kTileOwn, static_cast<LPARAM>(TilePresets().size()));
        SetText(IDC_TILE_URL, f.tileUrl);
        for (LPARAM i = 0; i < 2; ++i) AddChoice(IDC_TILE_DATUM, kDatumLabels[i], i);
        Choose(IDC_TILE_DATUM, TileDatumOf(f.tileDatum) == "GCJ02" ? 1 : 0);
        SetText(IDC_TILE_ATTRIBUTION, f.tileAttribution);
        // Chosen only after the URL is set, by matching that URL with TilePresetOf, so a URL that
        // matches no preset falls to the "own" item.
        Choose(IDC_TILE_PRESET, static_cast<LPARAM>(TilePresetOf(f.tileUrl)));
        filled_ = true;
        Refresh();
        CentreOnOwner();
        // The receiver first: it is what a user most often comes for.
        SetFocus(Item(f.network ? IDC_NET_HOST : IDC_PORT));
        return FALSE;              // the focus is set
    }

    // Example: a panel strip on top at y 0 to 80, a work area 0 to 1040 and a 600-high dialog. The
    // centred y is (0 + 80 − 600) / 2 = −260. That overlaps the strip, and 80 + 600 ≤ 1040, so y
    // becomes 80, right under the strip. x and y are then clamped to the work area.
    void CentreOnOwner() {
        RECT self{}, owner{};
        GetWindowRect(hwnd_, &self);
        HWND parent = GetWindow(hwnd_, GW_OWNER);
        // No owner, or no owner rectangle: the dialog stays where the template put it.
        if (!parent || !GetWindowRect(parent, &owner)) return;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        int w = self.right - self.left, h = self.bottom - self.top;
        int x = (owner.left + owner.right - w) / 2, y = (owner.top + owner.bottom - h) / 2;
        // The panel is a strip on top of everything at the screen's edge: the dialog goes just beside it
        // (below it, or above one at the bottom), never under it, and stays whole on the screen.
        if (y < owner.bottom && y + h > owner.top)
            y = owner.bottom + h <= work.bottom ? owner.bottom : std::max<int>(work.top, owner.top - h);
        x = std::max<int>(work.left, std::min<int>(x, work.right - w));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
        SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Starts from the shown settings, so a field with no control keeps its value. Each combo with
    // no selection falls back to the shown value.
    SettingsForm Read() const {
        SettingsForm f = FormOf(in_.shown);
        f.network = Checked(IDC_SOURCE_NETWORK);
        f.netKind = static_cast<size_t>(Chosen(IDC_NET_KIND).value_or(static_cast<LPARAM>(f.netKind)));
        f.netHost = Text(IDC_NET_HOST);
        f.netPort = Text(IDC_NET_PORT);
        f.port = static_cast<int32_t>(Chosen(IDC_PORT).value_or(in_.shown.GpsPort));
        // Typed text is kept as it is. Only text equal to one of the listed choices is turned into
        // a setting through SettingForSpeedChoice.
        std::string speed = Text(IDC_SPEED);
        f.setting = speed;
        for (const char* choice : SpeedChoices())
            if (speed == choice) f.setting = SettingForSpeedChoice(speed);
        for (size_t i = 0; i < kTalkerIds.size(); ++i) f.talkers[i] = Checked(IDC_TALKER_FIRST + static_cast<int>(i));
        f.openAtStart = Checked(IDC_OPEN_AT_START);
        f.eyeHigh = Text(IDC_EYE_HIGH);
        f.timeZone = static_cast<int32_t>(Chosen(IDC_TIME_ZONE).value_or(in_.shown.TimeZone));
        f.precisionMetres = Text(IDC_PRECISION);
        f.liveTrack = Checked(IDC_LIVE_TRACK);
        f.trackFile = Text(IDC_TRACK_FILE);
        f.writeLog = Checked(IDC_WRITE_LOG);
        f.saveGpx = Checked(IDC_SAVE_GPX);
        f.rawLog = Checked(IDC_RAW_LOG);
        f.webEnabled = Checked(IDC_WEB_ENABLED);
        f.webPort = Text(IDC_WEB_PORT);
        f.openBrowser = static_cast<int32_t>(Chosen(IDC_OPEN_BROWSER).value_or(in_.shown.WebOpenBrowser));
        f.webLan = Checked(IDC_WEB_LAN);
        f.alertSound = static_cast<AlertSound>(Chosen(IDC_ALERT_SOUND).value_or(static_cast<LPARAM>(f.alertSound)));
        f.tileUrl = Text(IDC_TILE_URL);
        f.tileAttribution = Text(IDC_TILE_ATTRIBUTION);
        std::optional<LPARAM> datum = Chosen(IDC_TILE_DATUM);
        // An unknown datum in the file stays as it is until the user picks one.
        bool datumAsShown = datum == (TileDatumOf(in_.shown.TileDatum) == "GCJ02" ? 1 : 0);
        f.tileDatum = !datum || datumAsShown ? in_.shown.TileDatum : kDatums[*datum];
        f.tileMaxZoom = maxZoom_;
        f.map = map_;
        f.warnings = warnings_;
        return f;
    }

    // The reasons beside the fields and the OK button, as the form stands now.
    void Refresh() {
        // Notifications sent while the controls are being filled reach here before the form is
        // whole, so they are ignored.
        if (!filled_) return;
        // The whole form is checked on every change, so a trouble that depends on several fields
        // appears and clears together with them.
        FormResult r = ReadForm(Read(), in_.shown);
        for (const auto& [field, id] : kReasonOf) {
            auto why = r.troubles.find(field);
            SetText(id, why == r.troubles.end() ? std::string() : why->second);
        }
        EnableWindow(Item(IDOK), r.troubles.empty());
        // The serial port's fields or the network's, in the same place.
        bool network = Checked(IDC_SOURCE_NETWORK);
        for (int id : {IDC_SERIAL_LABEL, IDC_PORT, IDC_SPEED_LABEL, IDC_SPEED, IDC_SPEED_WHY})
            ShowWindow(Item(id), network ? SW_HIDE : SW_SHOW);
        for (int id : {IDC_NET_KIND_LABEL, IDC_NET_KIND, IDC_NET_HOST_LABEL, IDC_NET_HOST, IDC_NET_PORT_LABEL,
                       IDC_NET_PORT, IDC_NET_WHY})
            ShowWindow(Item(id), network ? SW_SHOW : SW_HIDE);
        EnableWindow(Item(IDC_TRACK_FILE), Checked(IDC_LIVE_TRACK));
        bool web = Checked(IDC_WEB_ENABLED);
        for (int id : {IDC_WEB_PORT, IDC_OPEN_BROWSER, IDC_TILE_PRESET, IDC_TILE_URL, IDC_TILE_DATUM,
                       IDC_TILE_ATTRIBUTION, IDC_MAPS_BUTTON, IDC_WEB_LAN})
            EnableWindow(Item(id), web);
        // Pairing needs the server on the network now: switched on here, that is after OK.
        bool lan = web && Checked(IDC_WEB_LAN);
        EnableWindow(Item(IDC_PAIR_BUTTON), lan && in_.pairDevices);
        // With LAN ticked but no pairing callback, the reason says pairing comes after OK;
        // otherwise the reason is cleared.
        SetText(IDC_PAIR_WHY, lan && !in_.pairDevices ? text::kPairAfterOk : "");
    }

    void OnCommand(int id, int code) {
        // Commands that arrive while the controls are being filled are not the user's, and are
        // dropped.
        if (!filled_) return;
        switch (id) {
        case IDOK: {
            FormResult r = ReadForm(Read(), in_.shown);
            if (!r.troubles.empty()) {  // Enter while a field is wrong: OK is off, and so is this
                MessageBeep(MB_ICONWARNING);
                return;
            }
            // Besides the settings, the result carries the datum changes made in the maps window,
            // worked out from in_.maps and gcj02_.
            result_ = {std::move(r.settings), MapDatumChanges(in_.maps, gcj02_)};
            EndDialog(hwnd_, IDOK);
            return;
        }
        case IDCANCEL:
            EndDialog(hwnd_, IDCANCEL);
            return;
        case IDC_SPEED:
            // Handled later through a posted message, because at this point the edit does not yet
            // hold the picked text.
            if (code == CBN_SELCHANGE) PostMessageW(hwnd_, kSpeedPicked, 0, 0);
            else if (code == CBN_EDITCHANGE) Refresh();
            return;
        case IDC_LIVE_TRACK:
            // Switched on without a file: one under the user's own folder is proposed; a path typed before stays.
            if (code == BN_CLICKED && Checked(IDC_LIVE_TRACK) && Text(IDC_TRACK_FILE).empty())
                SetText(IDC_TRACK_FILE, in_.proposedTrackFile);
            Refresh();
            return;
        case IDC_TILE_PRESET:
            if (code == CBN_SELCHANGE) OnTilePreset();
            return;
        case IDC_NET_KIND:
            // A kind with a usual port brings it to an empty field.
            if (code == CBN_SELCHANGE && Text(IDC_NET_PORT).empty())
                SetText(IDC_NET_PORT, NetKindPort(static_cast<size_t>(Chosen(IDC_NET_KIND).value_or(0))));
            Refresh();
            return;
        case IDC_PAIR_BUTTON:
            // The dialog is passed as owner, so the pairing window opens over it.
            if (code == BN_CLICKED && in_.pairDevices) in_.pairDevices(hwnd_);
            return;
        case IDC_MAPS_BUTTON:
            if (code == BN_CLICKED) {
                // The maps window gets copies of map_ and gcj02_; only its OK copies them back,
                // and they are written only on this dialog's OK.
                MapsDialog maps(in_.maps, map_, gcj02_, in_.mapsFolder);
                if (maps.Run(instance_, hwnd_)) {
                    map_ = maps.first();
                    gcj02_ = maps.gcj02();
                }
            }
            return;
        case IDC_WARNINGS_BUTTON:
            if (code == BN_CLICKED) {
                WarningsDialog warnings(in_.warningFiles, warnings_, in_.warningsFolder);
                if (warnings.Run(instance_, hwnd_)) warnings_ = warnings.on();
            }
            return;
        case IDC_TILE_URL:
            if (code == EN_CHANGE) {
                // Typing a URL selects the preset that has it, or the "own" item when none does.
                Choose(IDC_TILE_PRESET, static_cast<LPARAM>(TilePresetOf(Text(IDC_TILE_URL))));
                Refresh();
            }
            return;
        default:
            // Any other edit, button or combo change checks the form again.
            if (code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE) Refresh();
        }
    }

    // Index 0 leaves the text as the edit took it; a later pick is replaced by the setting for
    // that speed.
    void OnSpeedPicked() {
        auto at = SendDlgItemMessageW(hwnd_, IDC_SPEED, CB_GETCURSEL, 0, 0);
        if (at != CB_ERR && at > 0) SetText(IDC_SPEED, SettingForSpeedChoice(SpeedChoices()[static_cast<size_t>(at)]));
        Refresh();
    }

    // Copies the preset's URL, attribution, datum and max zoom. Setting the URL text also sends
    // EN_CHANGE, which chooses the preset again from that URL.
    void OnTilePreset() {
        std::optional<LPARAM> chosen = Chosen(IDC_TILE_PRESET);
        if (!chosen || static_cast<size_t>(*chosen) >= TilePresets().size()) return;  // one's own: typed below
        const TilePreset& p = TilePresets()[static_cast<size_t>(*chosen)];
        SetText(IDC_TILE_URL, p.url);
        SetText(IDC_TILE_ATTRIBUTION, p.attribution);
        Choose(IDC_TILE_DATUM, TileDatumOf(p.datum) == "GCJ02" ? 1 : 0);
        // The max zoom has no control of its own; only a preset changes it, and Read passes it on.
        maxZoom_ = p.maxZoom;
        Refresh();
    }

    // Only the reason statics are painted, in dark red on a transparent background over the system
    // button-face brush. Every other static gets FALSE, which leaves it to default colouring.
    INT_PTR OnControlColour(HDC dc, HWND control) {
        int id = GetDlgCtrlID(control);
        for (const auto& entry : kReasonOf) {
            if (entry.second != id) continue;
            SetTextColor(dc, RGB(192, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    }

    const SettingsDialogInput& in_;
    HINSTANCE instance_ = nullptr;
    bool filled_ = false;  // the controls' notifications while they are filled are not the user's
    int32_t maxZoom_;
    std::string map_;                     // as the maps window left it
    bool warnings_;                       // as the warnings window left it
    std::map<std::string, bool> gcj02_;   // the maps' datums the user chose there, by file name
    SettingsDialogResult result_;
};

}  // namespace

// The dialog lives on the stack for the modal run, and its reference to input stays valid because
// the call blocks until the dialog closes.
std::optional<SettingsDialogResult> ShowSettingsDialog(HINSTANCE instance, HWND owner,
                                                      const SettingsDialogInput& input) {
    SettingsDialog dialog(input);
    return dialog.Run(instance, owner);
}

}  // namespace qv
