#pragma once
// "配对手机": the window a phone or tablet is paired in. It opens a pairing
// offer and shows its QR code (the page's address on the chosen network, with
// the offer's secret after the '#'), the address as text and the six-digit
// code; below, the devices paired, to rename or remove. Closing it ends the
// offer; a removal holds at once, whatever becomes of the settings dialog.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/timing.h"
#include "web/device_keys.h"
#include "web/network_addresses.h"

namespace qv {

struct PairingWindowInput {
    DeviceKeys& keys;
    NetworkAddresses& addresses;
    const WallClock& clock;
    int port = 0;                    // the map page's
    int32_t timeZoneHours = 8;       // the times shown
    std::function<void()> removed;   // a device removed: its open streams end
};

void ShowPairingWindow(HINSTANCE instance, HWND owner, PairingWindowInput& input);

}  // namespace qv
