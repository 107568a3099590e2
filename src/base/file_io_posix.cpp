// The file system through POSIX calls.
#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qv {

// The UTF-8 path goes to fopen unchanged, because POSIX paths are plain byte strings.
std::FILE* OpenCFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool WriteParts(const std::string& path, std::initializer_list<std::string_view> parts) {
    std::FILE* f = OpenCFile(path, "wb");
    if (!f) return false;
    bool ok = true;
    // Once one part falls short, ok stays false and the && skips writing the later parts.
    for (std::string_view part : parts) ok = ok && std::fwrite(part.data(), 1, part.size(), f) == part.size();
    return (std::fclose(f) == 0) && ok;
}

namespace {

// O_APPEND makes each write land at the current end; the callers shown pass 0 or O_TRUNC and never
// O_CREAT, so the file must already exist.
bool AppendAndSync(const std::string& path, std::string_view bytes, int flags) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | flags, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop resumes at `at`; a result of 0 or -1 ends
    // it as a failure.
    for (size_t at = 0; ok && at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        ok = n > 0;
        if (ok) at += static_cast<size_t>(n);
    }
    // fsync puts the bytes on the disk before returning, so a true result means the write survives
    // a power cut.
    ok = ok && fsync(fd) == 0;
    // close runs even after a failure, so the descriptor is never left open.
    return close(fd) == 0 && ok;
}

// Each write opens, writes, syncs and closes; between writes a lock on a read
// descriptor marks the file as held without keeping it open for writing.
class PosixDurableFile final : public DurableFile {
public:
    // `hold` is the read descriptor that carries the flock lock; this object owns it.
    PosixDurableFile(std::string path, int hold) : path_(std::move(path)), hold_(hold) {}
    // Closing hold_ drops the lock, after which ReadUnlessHeld accepts the file again.
    ~PosixDurableFile() override { close(hold_); }
    PosixDurableFile(const PosixDurableFile&) = delete;
    PosixDurableFile& operator=(const PosixDurableFile&) = delete;
    bool Append(std::string_view bytes) override {
        if (AppendAndSync(path_, bytes, 0)) return true;
        // errno still holds the error of the failing call inside AppendAndSync, because nothing
        // runs in between.
        failure_ = std::strerror(errno);
        return false;
    }
    std::string Failure() const override { return failure_; }

private:
    std::string path_;
    int hold_;
    std::string failure_;
};

// The folder's entry for a new file is on the disk too.
bool SyncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // "/a/b.log" gives "/a/"; a bare "b.log" gives "." for the current folder.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

class PosixFileSteps final : public FileSteps {
public:
    bool Write(const std::string& path, std::initializer_list<std::string_view> parts) override {
        return WriteParts(path, parts);
    }
    bool Flush(const std::string& path) override {
        // Any descriptor will do: fsync writes out the file's cached data, whoever wrote it.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = fsync(fd) == 0;
        return close(fd) == 0 && ok;
    }
    bool Replace(const std::string& from, const std::string& to) override {
        // POSIX rename swaps `to` in one step, so a reader sees either the old file or the new
        // one.
        return std::rename(from.c_str(), to.c_str()) == 0;
    }
    bool FlushFolderOf(const std::string& path) override { return SyncFolderOf(path); }
    void Discard(const std::string& path) override { std::remove(path.c_str()); }
};

}  // namespace

FileSteps& SystemFileSteps() {
    // A single shared instance, built on the first call.
    static PosixFileSteps steps;
    return steps;
}

std::unique_ptr<DurableFile> DurableFile::Create(const std::string& path, std::string_view first) {
    // O_CREAT without O_TRUNC opens an existing file unchanged, so contents are kept until the
    // lock below is won.
    int hold = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (hold < 0) return nullptr;
    // Emptied only once it is ours: a file another holds is left as it is.
    if (flock(hold, LOCK_EX | LOCK_NB) != 0 || !AppendAndSync(path, first, O_TRUNC)) {
        close(hold);
        return nullptr;
    }
    // Its result is ignored: a failed folder sync does not fail Create.
    SyncFolderOf(path);
    return std::make_unique<PosixDurableFile>(path, hold);
}

std::optional<std::string> ReadUnlessHeld(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The trial lock fails without waiting while any DurableFile's hold descriptor keeps its lock;
    // closing fd gives the trial lock back when it was won.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (held) return std::nullopt;
    return ReadWholeFile(path);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> out;
    // An empty folder means the current one, and names are then joined to "" as they are.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // A name must be longer than the suffix: with ".gpx", "a.gpx" is kept and ".gpx" alone is
        // not. FileExists drops folders, including "." and "..".
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            FileExists(folder + name))
            out.push_back(folder + name);
    }
    closedir(dir);
    // readdir gives no set order, so the paths are sorted.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<FolderFile> ListFolderFiles(const std::string& folder) {
    std::vector<FolderFile> out;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        struct stat st;
        // stat follows links; entries it cannot stat, and anything that is not a regular file, are
        // skipped.
        if (stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({folder + name, name, static_cast<uint64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    return out;
}

std::optional<FolderFile> StatFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    size_t slash = path.find_last_of('/');
    return FolderFile{path, slash == std::string::npos ? path : path.substr(slash + 1),
                      static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    // A hard link never replaces what is there; then the old name goes.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // The unlink result is ignored: if it fails, the file keeps both names and true is still
    // returned.
    unlink(from.c_str());
    return true;
}

bool MakeFolder(const std::string& path) {
    // When mkdir fails, stat decides: an existing folder gives true, and a file of that name gives
    // false.
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace qv
