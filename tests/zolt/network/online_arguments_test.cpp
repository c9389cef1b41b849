// The program's online options: which back end they start, and the message
// of a malformed one.
#include "zolt/network/online_arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/online/online_client.h"
#include "platform/system/folders.h"
#include "support/online_service_fixture.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/network/online_settings.h"

namespace zolt::network {
namespace {

// Runs start_online_services on made-up command lines and checks its return value, the message it
// fills in and the process-wide client that platform::get_online_client then hands out. Cases that
// need a directory start a real service process on loopback first and build the option from the
// port it reports. The client and the globals config and online_name outlive a test, so a
// successful start is paired with stop_online_services, and the globals are changed through
// Setting, which puts them back.
bool start_with(const std::vector<std::string>& words, std::string* message) {
    std::vector<const char*> arguments;
    for (const std::string& word : words) {
        // These pointers borrow the characters of words, so they hold only while the caller's
        // vector lives, which covers the call below.
        arguments.push_back(word.c_str());
    }
    return start_online_services(static_cast<int>(arguments.size()), arguments.data(), message);
}

// Sets a global for one scope.
template <typename Value>
class Setting {
public:
    // kept_ copies the old value before the body overwrites the variable. For a const char* only
    // the pointer is kept, so the text behind both values must outlive this object.
    Setting(Value& variable, Value value) : variable_(variable), kept_(variable) { variable_ = value; }
    // Also runs when a failed ASSERT returns early from the test, so the next test finds the old
    // value.
    ~Setting() { variable_ = kept_; }

private:
    Value& variable_;
    Value kept_;
};

TEST(OnlineArguments, MalformedDirectoryOptionsKeepTheGameOffline) {
    struct Case {
        std::vector<std::string> words;
        // A part of the message, looked for anywhere in it.
        const char* names;
    };
    const Case cases[] = {
        {{"+join", "127.0.0.54", "+directory"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1:0"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1:70000"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "300.0.0.1:27099"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1:27099x"}, "+directory needs"},
        {{"+directory", "127.0.0.1:27099"}, "+directory needs +host or +join"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1:27099 sha256:00"}, "+directory needs"},
        {{"+join", "127.0.0.54", "+directory", "127.0.0.1:27099 tls"}, "+directory needs"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so text left by an earlier row cannot satisfy the search.
        std::string message;
        EXPECT_FALSE(start_with(c.words, &message)) << c.words.back();
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
        EXPECT_FALSE(platform::get_online_client().is_available());
    }
}

TEST(OnlineArguments, ADirectoryGivesThePlayerItsIdentityAndLobbies) {
    test::ScratchFolder folder("zolt-online-arguments");
    test::ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), test::ServiceSettings{}), "");
    // No user folder: nothing is left behind.
    const Setting<const char*> no_config_file(config, "");
    std::string message;
    ASSERT_TRUE(
        start_with({"+join", "127.0.0.54", "+directory", "127.0.0.1:" + std::to_string(service.port())}, &message))
        << message;
    platform::OnlineClient& client = platform::get_online_client();
    EXPECT_TRUE(client.is_available());
    EXPECT_TRUE(platform::is_valid_online_id(client.get_user_id()));
    EXPECT_TRUE(client.create_lobby(false, 4));
    stop_online_services();
    // Asked for anew, because the reference above was taken before the stop.
    EXPECT_FALSE(platform::get_online_client().is_available());
    EXPECT_FALSE(platform::get_online_client().create_lobby(false, 4));

    // The service's fingerprint after its address: the right one is taken,
    // another refused by name; "plain" against a TLS service fails.
    const std::string address = "127.0.0.1:" + std::to_string(service.port());
    // Address and fingerprint travel as one argument with a space between them, not as two words.
    ASSERT_TRUE(start_with({"+join", "127.0.0.54", "+directory", address + " " + service.fingerprint()}, &message))
        << message;
    stop_online_services();
    // 64 hex digits of 4 bits make the 256 bits of a SHA-256, so this one is refused for not
    // matching the service's key; the two digits of "sha256:00" in the test above are refused as
    // malformed.
    const std::string other = "sha256:" + std::string(64, '0');
    EXPECT_FALSE(start_with({"+join", "127.0.0.54", "+directory", address + " " + other}, &message));
    EXPECT_NE(message.find("the directory service at " + address + " is not the one meant: its key's fingerprint is " +
                           service.fingerprint() + ", not " + other),
              std::string::npos)
        << message;
    EXPECT_FALSE(platform::get_online_client().is_available());
    EXPECT_FALSE(start_with({"+join", "127.0.0.54", "+directory", address + " plain"}, &message));
    EXPECT_FALSE(platform::get_online_client().is_available());
}

// Without a directory the player still has a name on the LAN: online_name,
// else the login name, never the address it plays at.
TEST(OnlineArguments, ALanPlayerIsKnownByItsOnlineNameElseItsLoginName) {
    // Read at run time because it differs between machines, and it may be empty, which the second
    // row allows for.
    const std::string login = platform::get_login_name();
    const struct {
        const char* online_name;
        std::string persona;
    } cases[] = {
        {"Ada", "Ada"},
        {"", login.empty() ? std::string(default_player_name) : login},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so online_name is restored after each row, and only once that
        // row's services have stopped.
        const Setting<const char*> named(online_name, c.online_name);
        std::string message;
        ASSERT_TRUE(start_with({"+host", "127.0.0.56"}, &message)) << message;
        EXPECT_EQ(std::string(platform::get_online_client().get_persona_name()), c.persona);
        stop_online_services();
    }
}

// A game started directly, with no "config" on its command line, logs on
// with the key in the launcher's user folder: the same player every start.
TEST(OnlineArguments, AGameStartedWithoutAConfigFileKeepsItsAccountInTheUserFolder) {
    test::ScratchFolder folder("zolt-online-arguments");
    test::ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), test::ServiceSettings{}), "");
    const std::string documents = folder.path() + "/Documents";
    const char* const kept = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied, since the setenv below may invalidate what getenv returned. The pointer itself is
    // later only compared with null, to tell an unset variable from an empty one.
    const std::string kept_documents = kept != nullptr ? kept : "";
    // Points the user's documents into the scratch folder, so the account key is written there and
    // not among the real user's files.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    const Setting<const char*> no_config(config, nullptr);
    const std::vector<std::string> words = {"+join", "127.0.0.57", "+directory",
                                            "127.0.0.1:" + std::to_string(service.port())};
    platform::OnlineId users[2] = {};
    for (platform::OnlineId& user : users) {
        std::string message;
        ASSERT_TRUE(start_with(words, &message)) << message;
        user = platform::get_online_client().get_user_id();
        // Ends the first session, so the second pass has to log on again from what the first one
        // left on disk.
        stop_online_services();
    }
    if (kept != nullptr) {
        setenv("XDG_DOCUMENTS_DIR", kept_documents.c_str(), 1);
    } else {
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    // The comparison below would also hold for two equal but invalid ids, so the first is checked
    // by itself.
    EXPECT_TRUE(platform::is_valid_online_id(users[0]));
    EXPECT_EQ(users[1], users[0]) << "a new account at the second start";
    EXPECT_TRUE(std::filesystem::exists(documents + "/Harlune/Quorvane/Account.key"));
}

}  // namespace
}  // namespace zolt::network
