#pragma once
// A map file's bytes, read at any offset from any thread (tiles are read by the page server's workers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `length` bytes from `offset`, or nothing (past the end, a read error).
    virtual std::optional<std::string> Read(uint64_t offset, size_t length) const = 0;
};

// The files of the maps folders, as the system has them.
struct MapFileInfo {
    std::string path;  // UTF-8
    std::string name;  // the file's name, "深圳.mbtiles"
    uint64_t size = 0;
    int64_t modified = 0;  // in the system's own units: only compared
};

class MapFileSystem {
public:
    virtual ~MapFileSystem() = default;
    // The .mbtiles and .pmtiles files in `folder` (UTF-8), by name; none for a folder that is not there.
    virtual std::vector<MapFileInfo> List(const std::string& folder) const = 0;
    // Opened for reading, shared with every other program (they may write, rename or delete it meanwhile).
    virtual std::unique_ptr<RandomAccessFile> Open(const std::string& path) const = 0;
};

// The bytes of a string, for the tests and for directories already in memory.
class MemoryFile final : public RandomAccessFile {
public:
    explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    std::optional<std::string> Read(uint64_t offset, size_t length) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
        return bytes_.substr(static_cast<size_t>(offset), length);
    }

private:
    std::string bytes_;
};

MapFileSystem& SystemMapFiles();

// ".mbtiles" or ".pmtiles", in any letter case.
inline bool IsMapFileName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name.ends_with(".mbtiles") || name.ends_with(".pmtiles");
}

}  // namespace qv
