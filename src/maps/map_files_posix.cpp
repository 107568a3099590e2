/*
 * Reads the maps folders and opens map files through POSIX calls. PosixMapFiles lists the .mbtiles
 * and .pmtiles regular files of one folder, sorted by name, with their sizes and modification
 * times. Its Open returns a PosixFile that owns the descriptor and the size taken at open. The
 * file reads with pread at explicit offsets, so threads never share a file position.
 * SystemMapFiles hands out one process-wide instance.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "maps/map_file.h"

namespace qv {
namespace {

class PosixFile final : public RandomAccessFile {
public:
    PosixFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~PosixFile() override { close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    uint64_t Size() const override { return size_; }
    std::optional<std::string> Read(uint64_t offset, size_t length) const override {
        // Written so offset + length cannot overflow. For example, with size 100, offset 90 and
        // length 20, 20 > 100 − 90 and nothing is returned.
        if (offset > size_ || length > size_ - offset) return std::nullopt;
        std::string out(length, '\0');
        size_t done = 0;
        while (done < length) {
            ssize_t n = pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
            // An error or an early end (the file shrank since it was opened) gives nothing. A
            // short positive read is continued from where it stopped.
            if (n <= 0) return std::nullopt;
            done += static_cast<size_t>(n);
        }
        return out;
    }

private:
    int fd_;
    uint64_t size_;
};

class PosixMapFiles final : public MapFileSystem {
public:
    std::vector<MapFileInfo> List(const std::string& folder) const override {
        std::vector<MapFileInfo> out;
        DIR* d = opendir(folder.c_str());
        if (!d) return out;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (!IsMapFileName(name)) continue;
            std::string path = folder + (folder.ends_with("/") ? "" : "/") + name;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // The modified time is seconds × 10^9 plus nanoseconds, so two writes within the same
            // second can still compare different.
            out.push_back({path, name, static_cast<uint64_t>(st.st_size),
                           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        }
        closedir(d);
        std::sort(out.begin(), out.end(), [](const MapFileInfo& a, const MapFileInfo& b) { return a.name < b.name; });
        return out;
    }
    std::unique_ptr<RandomAccessFile> Open(const std::string& path) const override {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            close(fd);
            return nullptr;
        }
        // The size is fixed here; later growth of the file is not seen by Read.
        return std::make_unique<PosixFile>(fd, static_cast<uint64_t>(st.st_size));
    }
};

}  // namespace

MapFileSystem& SystemMapFiles() {
    static PosixMapFiles files;
    return files;
}

}  // namespace qv
