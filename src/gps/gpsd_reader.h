#pragma once
// What gpsd sends once asked for its NMEA (?WATCH={"enable":true,"nmea":true}): its own JSON lines (VERSION,
// DEVICES, WATCH, ERROR) mixed with the receivers' sentences. The sentences go on as they are; of the JSON
// only what tells whether gpsd serves anything is kept.
#include <string>
#include <string_view>

#include "gps/line_splitter.h"

namespace qv {

inline constexpr char kGpsdWatch[] = "?WATCH={\"enable\":true,\"nmea\":true}\n";

class GpsdReader {
public:
    // The sentences completed by `bytes`, each ending in CR LF.
    std::string Take(std::string_view bytes);

    // gpsd's release ("3.25"), once its VERSION line came; empty before.
    const std::string& release() const { return release_; }
    // The receivers gpsd says it has, from its last DEVICES line; -1 before one came.
    int devices() const { return devices_; }
    // gpsd's last ERROR message, or a WATCH that did not turn the sentences on.
    const std::string& trouble() const { return trouble_; }

private:
    void OnJson(std::string_view line);

    LineSplitter splitter_;
    std::string release_;
    std::string trouble_;
    int devices_ = -1;
};

}  // namespace qv
