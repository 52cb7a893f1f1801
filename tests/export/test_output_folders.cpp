/*
 * Runs EraseCollectedData and DeleteFolderContents on real folder trees, with no window involved.
 * Each test builds a program folder under its own temporary root, fills it, makes the call and
 * compares the relative paths that are left with an expected set, mostly the folders of
 * kOutputFolders. Link targets lie beside the program folder under the same root, so damage beyond
 * OutFiles would show.
 */
#include "OutputFolders.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OutputFoldersTest : public ::testing::Test {
protected:
    // OutFiles itself is not made here; the test of a missing OutFiles depends on that.
    void SetUp() override { fs::create_directories(program()); }
    fs::path program() const { return root_ / "program"; }
    static void touch(const fs::path& p, const std::string& text = "x") {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Every path below `dir`, relative, without following links.
    static std::set<std::string> tree(const fs::path& dir) {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).generic_string());
        return out;
    }
    static std::set<std::string> sevenFolders() {
        std::set<std::string> out;
        for (const char* f : kOutputFolders) out.insert(fs::path(f).lexically_relative("OutFiles").generic_string());
        return out;
    }
    TempDir tmp_;
    // This refers to the path held inside tmp_, so tmp_ has to be declared first.
    const fs::path& root_ = tmp_.path();
};

TEST_F(OutputFoldersTest, EraseLeavesExactlyTheSevenEmptyFoldersAndNothingOutsideIsTouched) {
    const fs::path out = program() / "OutFiles";
    touch(out / "_AreaFreq%.txt");
    touch(out / "_Raw" / "_AreaFreq.txt");
    touch(out / "LastRun" / "LastEnhance.png");
    touch(out / "Excel" / "mine" / "deeper" / "deepest" / "notes.txt");
    touch(out / "Reports" / "SingleRun" / "Report.pdf");
    touch(out / ".hidden");
    const fs::path outside = root_ / "outside";
    touch(outside / "keep.txt", "precious");
    touch(outside / "sub" / "keep2.txt");
    // Three kinds of link: to a folder, to a file and to nothing. The last is easily missed,
    // because fs::exists follows links and reports a dangling one as absent.
    fs::create_directory_symlink(outside, out / "Excel" / "linkToOutside");
    fs::create_symlink(outside / "keep.txt", out / "fileLink.txt");
    fs::create_symlink(root_ / "nowhere", out / "dangling");
    touch(program() / "tmp.bmp");

    EraseCollectedData(program());

    EXPECT_EQ(tree(out), sevenFolders());
    EXPECT_EQ(tree(outside), (std::set<std::string>{"keep.txt", "sub", "sub/keep2.txt"}));
    std::ifstream in(outside / "keep.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_TRUE(fs::exists(program() / "tmp.bmp"));
}

TEST_F(OutputFoldersTest, MissingOutFilesDeletesAndCreatesNothing) {
    touch(program() / "tmp.bmp");
    EraseCollectedData(program());
    EXPECT_EQ(tree(program()), std::set<std::string>{"tmp.bmp"});
}

// OutFiles itself may be a link and is then followed, whereas links found inside it are removed
// without being followed.
TEST_F(OutputFoldersTest, OutFilesGivenAsALinkIsEmptiedAndTheLinkStays) {
    const fs::path real = root_ / "bigdisk" / "OutFiles";
    touch(real / "_AreaFreq%.txt");
    fs::create_directory_symlink(real, program() / "OutFiles");
    EraseCollectedData(program());
    EXPECT_TRUE(fs::is_symlink(program() / "OutFiles"));
    EXPECT_EQ(tree(real), sevenFolders());
}

TEST_F(OutputFoldersTest, AnEntryThatCannotBeDeletedStaysWithItsFoldersAndTheRestGoes) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const fs::path out = program() / "OutFiles";
    touch(out / "LastRun" / "locked" / "inUse.txt");
    touch(out / "LastRun" / "free.txt");
    touch(out / "_Raw" / "_AreaFreq.txt");
    // Deleting a file needs write permission on its folder, not on the file, so this keeps
    // inUse.txt in place and with it the folder locked.
    fs::permissions(out / "LastRun" / "locked", fs::perms::owner_write, fs::perm_options::remove);
    EraseCollectedData(program());
    std::set<std::string> expected = sevenFolders();
    // Just these two paths are added to the usual folders: free.txt beside them and the table in
    // _Raw must be gone despite the failure.
    expected.insert({"LastRun/locked", "LastRun/locked/inUse.txt"});
    EXPECT_EQ(tree(out), expected);
}

TEST_F(OutputFoldersTest, DeleteFolderContentsOnAFileOrMissingFolderDoesNothing) {
    touch(program() / "plain.txt");
    // A plain file has no contents in this sense and must not be deleted itself.
    DeleteFolderContents(program() / "plain.txt");
    DeleteFolderContents(program() / "absent");
    EXPECT_EQ(tree(program()), std::set<std::string>{"plain.txt"});
}

}  // namespace
