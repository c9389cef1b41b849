// The player's account key file, and the directory client that logs on with
// it: one account for every start against one service, a new one (said once,
// the old key kept aside) when a service refuses the key, and a damaged file
// left as it is.
#include "platform/online/account_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libs/io/temporary_folder.h"
#include "platform/online/directory_online_client.h"
#include "support/online_service_fixture.h"

namespace zolt::platform {
namespace {

const std::string sample_key(online_protocol::account_key_size, '\xA5');

std::string key_hex() {
    std::string hex;
    for (size_t i = 0; i < online_protocol::account_key_size; ++i) {
        hex += "a5";
    }
    return hex;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AccountKeyFile, ReadsItsOwnLineAndNamesTheFileOfAnythingElse) {
    const test::TemporaryFolder folder;
    const std::string path = folder.get_path("Account.key");
    std::string key;
    std::string message;
    EXPECT_EQ(read_account_key(path, &key, &message), AccountKeyFile::missing);
    struct Case {
        std::string text;
        AccountKeyFile read;
    };
    const Case cases[] = {
        {key_hex() + "\n", AccountKeyFile::found},
        {key_hex() + "\r\n", AccountKeyFile::found},
        {key_hex(), AccountKeyFile::found},
        {"", AccountKeyFile::unusable},
        {key_hex().substr(2) + "\n", AccountKeyFile::unusable},
        {key_hex() + "a5\n", AccountKeyFile::unusable},
        {"g" + key_hex().substr(1), AccountKeyFile::unusable},
        {std::string(4096, 'a'), AccountKeyFile::unusable},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        key.clear();
        message.clear();
        EXPECT_EQ(read_account_key(path, &key, &message), c.read) << c.text.size();
        if (c.read == AccountKeyFile::found) {
            EXPECT_EQ(key, sample_key);
        } else {
            EXPECT_EQ(key, "");
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
    }

    // Anything but a regular file is refused at once, by its kind: a FIFO
    // nobody writes to never holds the start.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    message.clear();
    EXPECT_EQ(read_account_key(path, &key, &message), AccountKeyFile::unusable);
    EXPECT_NE(message.find(path + ": a FIFO, not a regular file"), std::string::npos) << message;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    message.clear();
    EXPECT_EQ(read_account_key(path, &key, &message), AccountKeyFile::unusable);
    EXPECT_NE(message.find("a folder, not a regular file"), std::string::npos) << message;
}

TEST(AccountKeyFile, IsWrittenWholeForItsOwnerAlone) {
    const test::TemporaryFolder folder;
    const std::string path = folder.get_path("Account.key");
    // A file others could read, and a permissive umask, change nothing.
    std::ofstream(path) << "an older file, longer than any key written over it, so a write in place would leave a tail";
    chmod(path.c_str(), 0644);
    const mode_t old_mask = umask(0);
    std::string message;
    const bool written = write_account_key(path, sample_key, &message);
    umask(old_mask);
    ASSERT_TRUE(written) << message;
    EXPECT_EQ(file_text(path), key_hex() + "\n");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.get_folder())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
    std::string key;
    EXPECT_EQ(read_account_key(path, &key, &message), AccountKeyFile::found);
    EXPECT_EQ(key, sample_key);

    // A folder that cannot take the file says so, naming it.
    EXPECT_FALSE(write_account_key(folder.get_path("missing/Account.key"), sample_key, &message));
    EXPECT_NE(message.find("missing/Account.key"), std::string::npos) << message;
}

// A start of the game's directory client on the key file.
struct KeyedStart {
    DirectoryOnlineClient client;
    std::string message;
    bool started = false;

    KeyedStart(uint16_t port, const std::string& key_file) {
        DirectorySettings directory;
        directory.port = port;
        directory.account_key_file = key_file;
        EnetSettings settings;
        settings.persona_name = "Ada";
        started = client.start(directory, settings, &message);
    }
};

TEST(AccountKeyFile, EveryStartAgainstOneServiceIsOneAccountAndARefusedKeyMakesAnother) {
    test::ScratchFolder first_folder("zolt-account-first");
    test::ScratchFolder second_folder("zolt-account-second");
    test::ServiceProcess first_service;
    test::ServiceProcess second_service;
    ASSERT_EQ(first_service.start(first_folder.path(), test::ServiceSettings{}), "");
    ASSERT_EQ(second_service.start(second_folder.path(), test::ServiceSettings{}), "");
    const test::TemporaryFolder user_folder;
    const std::string path = user_folder.get_path("Account.key");

    OnlineId user = 0;
    std::string first_key;
    {
        KeyedStart first(first_service.port(), path);
        ASSERT_TRUE(first.started) << first.message;
        EXPECT_TRUE(first.client.made_new_account());
        user = first.client.get_user_id();
        first_key = file_text(path);
        EXPECT_EQ(first_key.size(), 2 * online_protocol::account_key_size + 1);
    }
    for (int again = 0; again < 2; ++again) {
        KeyedStart start(first_service.port(), path);
        ASSERT_TRUE(start.started) << start.message;
        EXPECT_FALSE(start.client.made_new_account());
        EXPECT_EQ(start.client.get_user_id(), user);
        EXPECT_EQ(file_text(path), first_key);
    }

    // Another service knows nobody by that key: a new account there, the
    // old key kept aside for the service it came from.
    OnlineId elsewhere = 0;
    {
        KeyedStart other(second_service.port(), path);
        ASSERT_TRUE(other.started) << other.message;
        EXPECT_TRUE(other.client.made_new_account());
        elsewhere = other.client.get_user_id();
        EXPECT_EQ(file_text(path + ".old"), first_key);
        EXPECT_NE(file_text(path), first_key);
    }
    {
        KeyedStart other_again(second_service.port(), path);
        ASSERT_TRUE(other_again.started) << other_again.message;
        EXPECT_FALSE(other_again.client.made_new_account()) << "said once";
        EXPECT_EQ(other_again.client.get_user_id(), elsewhere);
    }

    // A damaged file is no reason to give the account up: the start fails
    // naming it, and the file stays for the player to mend.
    std::ofstream(path, std::ios::trunc) << "not a key";
    KeyedStart damaged(first_service.port(), path);
    EXPECT_FALSE(damaged.started);
    EXPECT_NE(damaged.message.find(path), std::string::npos) << damaged.message;
    EXPECT_EQ(file_text(path), "not a key");

    // Nor does a FIFO in the key's place hold the start.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    KeyedStart fifo(first_service.port(), path);
    EXPECT_FALSE(fifo.started);
    EXPECT_NE(fifo.message.find(path + ": a FIFO"), std::string::npos) << fifo.message;
}

}  // namespace
}  // namespace zolt::platform
