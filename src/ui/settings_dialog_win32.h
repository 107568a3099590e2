#pragma once
// frmTool: the settings dialog the spanner opens, modal and owned by the panel.
// It shows the settings in force and gives back the ones the user made; what
// becomes of them (Config.ini, the receiver link) is the caller's.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "ui/settings_form.h"

namespace qv {

struct SettingsDialogInput {
    AppSettings shown;               // the settings in force, EyeHigh as Config.ini has it
    std::vector<PortChoice> ports;   // PortChoices of the ports present
    std::string proposedTrackFile;   // offered when the live track is switched on without a file
    std::vector<MapChoice> maps;     // the offline maps found
    std::string mapsFolder;          // the user's own maps folder, which the maps window opens
    std::vector<WarningFileSummary> warningFiles;  // the warning files read, with their points and troubles
    std::string warningsFolder;      // the folder beside Config.ini, which the warnings window opens
    // Opens the pairing window over the dialog; empty while the map page is not served to the network.
    std::function<void(HWND owner)> pairDevices;
};

struct SettingsDialogResult {
    AppSettings settings;             // the settings the user made
    std::vector<ProfileChange> more;  // and the lines outside the settings table ([MapDatum])
};

// What the user made, on OK; nothing on Cancel or Esc.
std::optional<SettingsDialogResult> ShowSettingsDialog(HINSTANCE instance, HWND owner, const SettingsDialogInput& input);

}  // namespace qv
