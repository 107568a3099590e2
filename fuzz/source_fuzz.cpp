// Any [GPS] Source text: a source or a reason, never a crash; what is taken is written back as it reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gps/gps_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto parsed = qv::ParseGpsSource(in);
    if (auto* source = std::get_if<qv::GpsSource>(&parsed)) {
        if (source->kind == qv::SourceKind::serial) return 0;
        if (source->port == 0 || source->host.empty()) std::abort();
        // Written back and read again, it is the same source.
        auto again = qv::ParseGpsSource(qv::SourceText(*source));
        auto* same = std::get_if<qv::GpsSource>(&again);
        if (!same || same->kind != source->kind || same->host != source->host || same->port != source->port)
            std::abort();
    }
    return 0;
}
