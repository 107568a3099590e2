/*
 * Tests the file helpers in base/file_io.h inside a temporary folder. The first test holds a
 * DurableFile open and checks that others can read it but cannot take it over or create it again.
 * After the file is closed, it checks listing by suffix, renaming that refuses to overwrite,
 * removal and folder making. The second test checks that a bounded read or stream accepts a file
 * of exactly its bound and refuses one byte more, and that StatFile reports size and name.
 */
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(DurableFile, HeldWhileOpenThenReadableListedAndNeverRenamedOverAnother) {
    test::TempDir dir;
    const std::string path = dir.File("Track_1.kml.recovering");
    {
        std::unique_ptr<DurableFile> file = DurableFile::Create(path, "head\r\n");
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->Append("one\r\n"));
        EXPECT_TRUE(file->Append("two\r\n"));
        EXPECT_EQ(ReadWholeFile(path), "head\r\none\r\ntwo\r\n");  // others may read it...
        EXPECT_EQ(ReadUnlessHeld(path), std::nullopt);           // ...but not take it over
        EXPECT_FALSE(DurableFile::Create(path, "again"));         // nor write it
    }
    EXPECT_EQ(ReadUnlessHeld(path), "head\r\none\r\ntwo\r\n");
    dir.Write("Track_2.kml", "x");
    dir.Write("other.recovering.bad", "x");
    // The folder is the temp path plus the separator character that dir.File puts right after it,
    // so the listing is asked with a trailing separator. Only the exact ".recovering" ending
    // matches, so Track_2.kml and other.recovering.bad stay out.
    std::string folder = dir.path() + (dir.File("a").substr(dir.path().size(), 1));
    EXPECT_EQ(ListFiles(folder, ".recovering"), (std::vector<std::string>{path}));
    EXPECT_FALSE(RenameFile(path, dir.File("Track_2.kml")));
    EXPECT_EQ(ReadWholeFile(dir.File("Track_2.kml")), "x");
    EXPECT_TRUE(RenameFile(path, dir.File("Track_1.bad")));
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(RemoveFile(dir.File("Track_1.bad")));
    EXPECT_TRUE(MakeFolder(dir.File("sub")));
    EXPECT_TRUE(MakeFolder(dir.File("sub")));  // there already
    EXPECT_FALSE(FileExists(dir.File("sub"))) << "a folder is no file";
    // The parent folder "missing" was never made, so Create fails rather than making it.
    EXPECT_FALSE(DurableFile::Create(dir.File("missing") + folder.substr(folder.size() - 1) + "f", "x"));
}

TEST(FileIo, ABoundedReadOrStreamRefusesAFileOverItsBoundAndStatTellsAChange) {
    test::TempDir dir;
    const std::string path = dir.File("drive.gpx");
    ASSERT_TRUE(WriteWholeFile(path, std::string(100000, 'x')));
    // The bound is inclusive: a 100000-byte file fits a bound of 100000 and is refused at 99999.
    EXPECT_EQ(ReadWholeFile(path, 100000)->size(), 100000u);
    EXPECT_FALSE(ReadWholeFile(path, 99999));
    size_t pieces = 0, bytes = 0;
    EXPECT_TRUE(StreamFile(path, 100000, [&](std::string_view piece) {
        ++pieces;
        bytes += piece.size();
        return true;
    }));
    EXPECT_EQ(bytes, 100000u);
    // More than one piece shows that 100000 bytes reach the sink in several calls, not one.
    EXPECT_GT(pieces, 1u);
    EXPECT_FALSE(StreamFile(path, 99999, [](std::string_view) { return true; }));
    // A sink that returns false ends the stream, and StreamFile then reports failure even though
    // the file is within its bound.
    EXPECT_FALSE(StreamFile(path, 100000, [](std::string_view) { return false; })) << "the sink said stop";
    std::optional<FolderFile> before = StatFile(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 100000u);
    EXPECT_EQ(before->name, "drive.gpx");
    ASSERT_TRUE(AppendToFile(path, "y"));
    EXPECT_EQ(StatFile(path)->size, 100001u);
    EXPECT_FALSE(StatFile(dir.File("none")));
    // A folder gets no FolderFile, just as a missing path gets none.
    EXPECT_FALSE(StatFile(dir.path()));
}

}  // namespace
}  // namespace qv
