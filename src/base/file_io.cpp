/*
 * Reads and writes whole files through the C stdio handles that OpenCFile opens, and drives the
 * durable replacement of a file through a FileSteps object. Reads come whole and unbounded, whole
 * but capped, or piece by piece through StreamFile, which the capped ReadWholeFile wraps to
 * collect the pieces. Appends and full writes share the local Write helper.
 */
#include "base/file_io.h"

#include <cstdio>

namespace qv {
namespace {

bool Write(const std::string& path, std::string_view bytes, const char* mode) {
    std::FILE* f = OpenCFile(path, mode);
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, since buffered bytes that fail to reach the file show up only
    // there; it runs even after a short fwrite, so the handle is always closed.
    return (std::fclose(f) == 0) && ok;
}

// An open file's size, read from its end (past 2 GB too); -1 when it cannot be told.
int64_t SizeOf(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    int64_t size = _ftelli64(f);
    return _fseeki64(f, 0, SEEK_SET) == 0 ? size : -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(f);
    return fseeko(f, 0, SEEK_SET) == 0 ? size : -1;
#endif
}

}  // namespace

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    // The `slash + 1` keeps the separator: "a/b.txt" gives "a/", and "b.txt" gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::FILE* f = OpenCFile(path, "rb");
    if (!f) return std::nullopt;
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    // A zero from fread means either end of file or an error; ferror tells them apart, so a failed
    // read is not handed back as a short file.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t most) {
    std::string text;
    bool whole = StreamFile(path, most, [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    if (!whole) return std::nullopt;
    return text;
}

bool StreamFile(const std::string& path, uint64_t most, const std::function<bool(std::string_view)>& sink) {
    std::FILE* f = OpenCFile(path, "rb");
    if (!f) return false;
    // The size as opened, not as a list found it earlier: the file may have been replaced since.
    int64_t size = SizeOf(f);
    // With most = 1000 and a 1500-byte file, ok is false, the loop never runs and sink sees
    // nothing; a size of -1 is refused the same way.
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= most;
    uint64_t total = 0;
    char chunk[65536];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        total += n;
        ok = total <= most && sink(std::string_view(chunk, n));  // a file still growing stops at the bound too
    }
    ok = ok && std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool AppendToFile(const std::string& path, std::string_view bytes) { return Write(path, bytes, "ab"); }

bool ReplaceFileWith(const std::string& path, std::initializer_list<std::string_view> parts, FileSteps& steps) {
    const std::string sibling = path + ".new";
    // The && chain stops at the first failing step, so Replace never runs on a sibling that was
    // not written and flushed.
    bool ok = steps.Write(sibling, parts) && steps.Flush(sibling) && steps.Replace(sibling, path) &&
              steps.FlushFolderOf(path);
    // Discard also runs when only FlushFolderOf failed, which is after Replace has already moved
    // the sibling over `path`.
    if (!ok) steps.Discard(sibling);
    return ok;
}
bool WriteWholeFile(const std::string& path, std::string_view bytes) { return Write(path, bytes, "wb"); }

}  // namespace qv
