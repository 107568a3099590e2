// Anything a gpsd (or whatever answers on its port) may send, cut anywhere: never a crash; what passes on is
// only whole lines that start as sentences, each ended CR LF and no longer than a line may be.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gps/gpsd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t cut = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    qv::GpsdReader reader;
    std::string out;
    for (size_t at = 0; at < in.size(); at += cut + 1) out += reader.Take(in.substr(at, cut + 1));
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find("\r\n", start);
        if (end == std::string::npos) std::abort();
        std::string_view line(out.data() + start, end - start);
        if (line.empty() || (line[0] != '$' && line[0] != '!') || line.size() > qv::LineSplitter::kMaxTail ||
            line.find_first_of("\r\n") != std::string_view::npos)
            std::abort();
        start = end + 2;
    }
    if (reader.release().size() > 40 || reader.trouble().size() > 200) std::abort();
    return 0;
}
