/*
 * Windows counterpart of the map file system. It lists map files with FindFirstFileW and opens
 * them for shared random reads. Paths arrive as UTF-8, are widened for the wide API and narrowed
 * back for the results. Win32File keeps the handle and the size taken at open, and gives each
 * ReadFile its own OVERLAPPED offset, so concurrent readers never rely on a shared file position.
 */
#include <windows.h>

#include <algorithm>

#include "base/handle_win32.h"
#include "base/text_codec.h"
#include "maps/map_file.h"

namespace qv {
namespace {

class Win32File final : public RandomAccessFile {
public:
    Win32File(FileHandle file, uint64_t size) : file_(std::move(file)), size_(size) {}
    uint64_t Size() const override { return size_; }
    std::optional<std::string> Read(uint64_t offset, size_t length) const override {
        // This check is written so offset + length cannot overflow.
        if (offset > size_ || length > size_ - offset) return std::nullopt;
        std::string out(length, '\0');
        size_t done = 0;
        while (done < length) {
            // Each read names its own offset: the page server's threads read the file at once.
            OVERLAPPED at{};
            uint64_t from = offset + done;
            at.Offset = static_cast<DWORD>(from);
            at.OffsetHigh = static_cast<DWORD>(from >> 32);
            // ReadFile counts bytes in a 32-bit DWORD, so each call asks for at most 1 GiB. A 3
            // GiB request therefore takes at least three calls.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30)), got = 0;
            // A failed call, or zero bytes from a file that was shortened since open, gives
            // nothing rather than a partly filled buffer.
            if (!ReadFile(file_.get(), out.data() + done, chunk, &got, &at) || got == 0) return std::nullopt;
            done += got;
        }
        return out;
    }

private:
    FileHandle file_;
    uint64_t size_;
};

class Win32MapFiles final : public MapFileSystem {
public:
    std::vector<MapFileInfo> List(const std::string& folder) const override {
        std::vector<MapFileInfo> out;
        std::wstring base = Utf8ToWide(folder);
        // An empty folder name gives no files; back() below needs at least one character.
        if (base.empty()) return out;
        if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
        WIN32_FIND_DATAW data{};
        FindHandle find(FindFirstFileW((base + L"*").c_str(), &data));
        if (!find.valid()) return out;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            std::string name = WideToUtf8(data.cFileName);
            if (!IsMapFileName(name)) continue;
            uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            // This is the raw 64-bit FILETIME count. It is only compared, so its unit need not
            // match the POSIX nanoseconds.
            int64_t modified = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                                    data.ftLastWriteTime.dwLowDateTime);
            out.push_back({WideToUtf8(base + data.cFileName), name, size, modified});
        } while (FindNextFileW(find.get(), &data));
        std::sort(out.begin(), out.end(), [](const MapFileInfo& a, const MapFileInfo& b) { return a.name < b.name; });
        return out;
    }
    std::unique_ptr<RandomAccessFile> Open(const std::string& path) const override {
        // Shared every way: the user may copy a new version over it, rename or delete it while it is open.
        FileHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr));
        LARGE_INTEGER size{};
        // A file that failed to open, or whose size cannot be read, gives nullptr.
        if (!file.valid() || !GetFileSizeEx(file.get(), &size)) return nullptr;
        return std::make_unique<Win32File>(std::move(file), static_cast<uint64_t>(size.QuadPart));
    }
};

}  // namespace

MapFileSystem& SystemMapFiles() {
    static Win32MapFiles files;
    return files;
}

}  // namespace qv
