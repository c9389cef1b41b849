// The program's online options: which back end they start, and the message
// of a malformed one.
#include "zolt/network/online_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/online/online_client.h"
#include "support/online_service_fixture.h"

namespace zolt::network {
namespace {

bool start_with(const std::vector<std::string>& words, std::string* message) {
    std::vector<const char*> arguments;
    for (const std::string& word : words) {
        arguments.push_back(word.c_str());
    }
    return start_online_services(static_cast<int>(arguments.size()), arguments.data(), message);
}

TEST(OnlineArguments, MalformedDirectoryOptionsKeepTheGameOffline) {
    struct Case {
        std::vector<std::string> words;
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
    };
    for (const Case& c : cases) {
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
    std::string message;
    ASSERT_TRUE(
        start_with({"+join", "127.0.0.54", "+directory", "127.0.0.1:" + std::to_string(service.port())}, &message))
        << message;
    platform::OnlineClient& client = platform::get_online_client();
    EXPECT_TRUE(client.is_available());
    EXPECT_TRUE(platform::is_valid_online_id(client.get_user_id()));
    EXPECT_TRUE(client.create_lobby(false, 4));
    stop_online_services();
    EXPECT_FALSE(platform::get_online_client().is_available());
    EXPECT_FALSE(platform::get_online_client().create_lobby(false, 4));
}

}  // namespace
}  // namespace zolt::network
