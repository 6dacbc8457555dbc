// tests/commands/block_deletion_test.cpp - the folder a block description may delete, and
// the folder-tree deletion itself.
#include "block_deletion.h"

#include "folder_tree.h"
#include "test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kex::commands {
namespace {

// Each source folder is resolved under "d:\i386", and an empty result means refusal. "DRV\Net\"
// loses its trailing backslash and "APPS\.\x" loses the ".". A ".." that climbs out of the tree or
// lands on its root ("APPS\.." gives the root itself) is refused. Paths with a leading backslash
// or a drive, with or without a backslash after it, are refused too, as are "." and the empty
// string.
TEST(BlockDeletion, SourceFolderStaysInsideTheBlockTree) {
    const struct {
        const char* sourceDir;
        const char* folder;
    } cases[] = {
        {"APPS\\APP00421", "d:\\i386\\APPS\\APP00421"},
        {"DRV\\Net\\", "d:\\i386\\DRV\\Net"},
        {"APPS\\.\\x", "d:\\i386\\APPS\\x"},
        {"..", ""},
        {"..\\victim", ""},
        {"APPS\\..\\..\\victim", ""},
        {"APPS\\..", ""},
        {".", ""},
        {"\\victim", ""},
        {"c:\\victim", ""},
        {"c:victim", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceDir);
        // Only the drive is passed; the "\i386" part of every accepted result comes from
        // blockSourceFolder itself.
        EXPECT_EQ(blockSourceFolder("d:", c.sourceDir), c.folder);
    }
}

// The read-only file and the read-only top folder show that deleteTree clears those attributes
// before removing. Its result codes are 0 when the tree is gone, -1 when the path no longer
// exists, and ERROR_DIRECTORY for a plain file, which is left untouched.
TEST(BlockDeletion, DeleteTreeRemovesReadOnlyContentAndReportsEachOutcome) {
    test::ScratchFolder scratch;
    const std::string tree = scratch.file("block");
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\sub").c_str(), nullptr);
    test::writeFile(tree + "\\sub\\a.txt", "a");
    test::writeFile(tree + "\\b.txt", "b");
    SetFileAttributesA((tree + "\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(tree.c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(deleteTree(tree), 0);
    EXPECT_EQ(GetFileAttributesA(tree.c_str()), INVALID_FILE_ATTRIBUTES);
    // A second call on the tree just removed must report -1, not success.
    EXPECT_EQ(deleteTree(tree), -1);

    const std::string file = scratch.file("plain.txt");
    test::writeFile(file, "keep");
    // The file's content is read back to prove that nothing of it was deleted.
    EXPECT_EQ(deleteTree(file), ERROR_DIRECTORY);
    EXPECT_EQ(test::readFile(file), "keep");
}

// copyTree must make the target mirror the source. Same-named files are overwritten, files only in
// the target are removed, and empty source folders are recreated. readFile's "<missing>" marks an
// absent file.
TEST(BlockDeletion, CopyTreeReplacesTheTargetContent) {
    test::ScratchFolder scratch;
    const std::string source = scratch.file("src");
    const std::string target = scratch.file("dst");
    CreateDirectoryA(source.c_str(), nullptr);
    CreateDirectoryA((source + "\\sub").c_str(), nullptr);
    CreateDirectoryA((source + "\\empty").c_str(), nullptr);
    test::writeFile(source + "\\a.txt", "new a");
    test::writeFile(source + "\\sub\\b.txt", "b");
    CreateDirectoryA(target.c_str(), nullptr);
    test::writeFile(target + "\\stale.txt", "stale");
    test::writeFile(target + "\\a.txt", "old a");

    copyTree(source, target);
    EXPECT_EQ(test::readFile(target + "\\a.txt"), "new a");
    EXPECT_EQ(test::readFile(target + "\\sub\\b.txt"), "b");
    EXPECT_EQ(test::readFile(target + "\\stale.txt"), "<missing>");
    EXPECT_NE(GetFileAttributesA((target + "\\empty").c_str()), INVALID_FILE_ATTRIBUTES);

    // An empty source leaves the target as it is.
    const std::string empty = scratch.file("nothing");
    CreateDirectoryA(empty.c_str(), nullptr);
    copyTree(empty, target);
    // One file surviving from the first copy is enough to show that an empty source changes
    // nothing.
    EXPECT_EQ(test::readFile(target + "\\a.txt"), "new a");
}

} // namespace
} // namespace kex::commands
