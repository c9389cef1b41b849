// The launcher's one-at-a-time lock: held by one open file until its process
// ends however it ends, kept only in a folder of the user's own, and never
// waiting on what was left in its place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "libs/io/temporary_folder.h"
#include "platform/launcher/launcher_system.h"

namespace zolt::platform {
namespace {

std::string unique_lock_name(const char* what) {
    return std::string("zolt-lock-test-") + what + "-" + std::to_string(getpid());
}

TEST(SingleInstanceLock, IsHeldOncePerNameAndFolderAndOnlyInTheUsersOwnFolder) {
    const test::TemporaryFolder own;
    const std::string name = unique_lock_name("once");
    ASSERT_TRUE(acquire_single_instance(name, {own.get_folder().string()}));
    // A second launcher, even in this process, is refused; another name or
    // another user's folder is not.
    EXPECT_FALSE(acquire_single_instance(name, {own.get_folder().string()}));
    EXPECT_TRUE(acquire_single_instance(name + "-other-installation", {own.get_folder().string()}));
    const test::TemporaryFolder other_user;
    EXPECT_TRUE(acquire_single_instance(name, {other_user.get_folder().string()}));

    // A folder anybody may write to is passed over for the next one: there
    // someone else could make the file first and hold it.
    const test::TemporaryFolder shared;
    chmod(shared.get_folder().c_str(), 01777);
    const test::TemporaryFolder fallback;
    const std::string passed_over = unique_lock_name("shared");
    ASSERT_TRUE(acquire_single_instance(passed_over, {shared.get_path("missing"), shared.get_folder().string(),
                                                      "relative", fallback.get_folder().string()}));
    EXPECT_FALSE(std::filesystem::exists(shared.get_path(passed_over + ".lock")));
    EXPECT_TRUE(std::filesystem::exists(fallback.get_path(passed_over + ".lock")));
    struct stat status = {};
    ASSERT_EQ(stat(fallback.get_path(passed_over + ".lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(acquire_single_instance(passed_over, {shared.get_folder().string(), fallback.get_folder().string()}));
    // With no usable folder at all the launcher goes on.
    EXPECT_TRUE(acquire_single_instance(passed_over, {shared.get_folder().string()}));
    EXPECT_TRUE(acquire_single_instance(passed_over, {}));
}

TEST(SingleInstanceLock, WhatIsLeftInItsPlaceNeverHoldsTheLauncher) {
    const test::TemporaryFolder own;
    const std::string folder = own.get_folder().string();
    // A FIFO nobody writes to, a link, a folder: the launcher neither waits
    // nor follows, and goes on.
    const std::string fifo = unique_lock_name("fifo");
    ASSERT_EQ(mkfifo(own.get_path(fifo + ".lock").c_str(), 0600), 0);
    EXPECT_TRUE(acquire_single_instance(fifo, {folder}));
    const std::string link = unique_lock_name("link");
    const std::string target = own.get_path("elsewhere");
    std::filesystem::create_symlink(target, own.get_path(link + ".lock"));
    EXPECT_TRUE(acquire_single_instance(link, {folder}));
    EXPECT_FALSE(std::filesystem::exists(target));
    const std::string directory = unique_lock_name("folder");
    std::filesystem::create_directory(own.get_path(directory + ".lock"));
    EXPECT_TRUE(acquire_single_instance(directory, {folder}));

    // A launcher killed while it held the lock leaves the file, never the
    // lock.
    const std::string name = unique_lock_name("killed");
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char answer = acquire_single_instance(name, {folder}) ? '1' : '0';
        (void)write(held[1], &answer, 1);
        pause();
        _exit(0);
    }
    close(held[1]);
    char answer = 0;
    ASSERT_EQ(read(held[0], &answer, 1), 1);
    close(held[0]);
    EXPECT_EQ(answer, '1');
    EXPECT_FALSE(acquire_single_instance(name, {folder}));
    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(std::filesystem::exists(own.get_path(name + ".lock")));
    EXPECT_TRUE(acquire_single_instance(name, {folder}));
}

}  // namespace
}  // namespace zolt::platform
