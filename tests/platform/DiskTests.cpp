#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "ChildSupport.h"
#include "platform/Disk.h"
#include "platform/Process.h"
#include "support/Scratch.h"

using Platform::Disk;

namespace {

// Mount points as the kernel lists them (without unescaping; the ones used here hold no blanks).
std::set<std::string> MountPoints() {
    std::set<std::string> points;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string skip, point;
        fields >> skip >> skip >> skip >> skip >> point;
        points.insert(point);
    }
    return points;
}

dev_t DeviceOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_dev;
}

TEST(DiskRoot, IsTheMountPointHoldingThePath) {
    Support::ScratchFolder scratch;
    const auto points = MountPoints();
    ASSERT_TRUE(points.count("/proc")) << "no /proc mount";

    EXPECT_EQ(Disk::RootOf("/"), "/");
    EXPECT_EQ(Disk::RootOf("/proc"), "/proc");
    EXPECT_EQ(Disk::RootOf("/proc/self/status"), "/proc");

    // The scratch folder's root is a listed mount point above it, on the same device.
    const auto root = Disk::RootOf(scratch.Path());
    EXPECT_TRUE(points.count(root.string())) << root;
    EXPECT_EQ(scratch.Path().string().rfind(root.string(), 0), 0u) << root;
    EXPECT_EQ(DeviceOf(root), DeviceOf(scratch.Path()));

    // A path that does not exist yet is judged by what does; links are resolved first.
    EXPECT_EQ(Disk::RootOf(scratch / "not" / "yet" / "there"), root);
    std::filesystem::create_directory_symlink("/proc", scratch / "link");
    EXPECT_EQ(Disk::RootOf(scratch / "link" / "self"), "/proc");
    EXPECT_EQ(Disk::RootOf(scratch / "link" / ".." / "missing"), root);

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path());
    const auto relative = Disk::RootOf("relative/missing");
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, root);
}

TEST(DiskFolder, ExistsOnlyForFolders) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "file", "x");
    std::filesystem::create_directory_symlink(scratch.Path(), scratch / "folder-link");
    struct Case {
        std::filesystem::path path;
        bool expected;
    };
    for (const auto& [path, expected] :
         {Case{scratch.Path(), true}, Case{"/", true}, Case{scratch / "folder-link", true},
          Case{scratch / "file", false}, Case{scratch / "missing", false},
          Case{scratch / "file" / "below", false}, Case{"", false}}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(Disk::FolderExists(path), expected);
    }
}

TEST(DiskSpace, FreeBytesMatchTheFileSystemsOwnFigure) {
    Support::ScratchFolder scratch;
    const auto free = Disk::FreeBytes(scratch.Path());
    const auto reference = std::filesystem::space(scratch.Path()).available;
    EXPECT_GT(free, 0);
    // Others write to the same disk meanwhile; a generous margin still catches a wrong block size or the
    // superuser's reserve counted in.
    const auto difference = free > static_cast<std::int64_t>(reference)
                                ? free - static_cast<std::int64_t>(reference)
                                : static_cast<std::int64_t>(reference) - free;
    EXPECT_LT(difference, 256LL << 20) << free << " vs " << reference;

    EXPECT_THROW(Disk::FreeBytes(scratch / "missing"), std::filesystem::filesystem_error);
}

TEST(DiskAccess, OwnFolderHasFullAccessAndNonFoldersAreErrors) {
    Support::ScratchFolder scratch;
    Support::WriteFile(scratch / "file", "x");
    EXPECT_TRUE(Disk::HasFullAccess(scratch.Path()));
    EXPECT_THROW(Disk::HasFullAccess(scratch / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(Disk::HasFullAccess(scratch / "file"), std::filesystem::filesystem_error);
}

// The superuser passes every permission check, so the helper drops to an ordinary user before it asks.
TEST(DiskAccess, AnOrdinaryUserNeedsReadWriteAndEnter) {
    Support::ScratchFolder scratch;
    // The ordinary user must reach the folders, whatever the umask made of the scratch folder.
    std::filesystem::permissions(scratch.Path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    struct Case {
        const char* name;
        std::filesystem::perms perms;
        int expected;  // the helper's exit code: 0 full access, 1 not
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"open", perms::all, 0},
        {"read-only",
         perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec | perms::others_read |
             perms::others_exec,
         1},
        {"no-entry",
         perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
             perms::others_read | perms::others_write,
         1},
        {"write-only",
         perms::owner_write | perms::owner_exec | perms::group_write | perms::group_exec |
             perms::others_write | perms::others_exec,
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto folder = scratch / testCase.name;
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, testCase.perms);
        Platform::Process helper(Support::HelperPath(), Support::JoinArguments({"access", folder.string()}));
        helper.Start();
        ASSERT_TRUE(helper.WaitForExit(Support::EventTimeout));
        if (helper.ExitCode() == 3) {
            GTEST_SKIP() << "cannot become an ordinary user here";
        }
        EXPECT_EQ(helper.ExitCode(), testCase.expected);
    }
}

}  // namespace
