#include "zolt/network/online_settings.h"

#include <strings.h>

#include <string>

#include "libs/utility/config_text.h"
#include "libs/utility/config_variable_table.h"

namespace zolt::network {

const char* online_directory = "";
const char* online_name = "";

namespace {

// Kept apart from the numbered variables, whose slots the scripts address:
// a hook takes these settings from the command line and the file, and
// writes them back with the file.
constexpr char directory_key[] = "online_directory";
constexpr char name_key[] = "online_name";

std::string directory_text;
std::string name_text;
ConfigHook online_settings_hook;

uint32_t take_online_setting(const char* name, const char* value) {
    std::string* const text = strcasecmp(name, directory_key) == 0 ? &directory_text
                              : strcasecmp(name, name_key) == 0    ? &name_text
                                                                   : nullptr;
    if (text == nullptr) {
        return config_hook_not_handled;
    }
    *text = value;
    online_directory = directory_text.c_str();
    online_name = name_text.c_str();
    return config_hook_handled;
}

void write_online_settings(StringBuffer& buffer) {
    if (!directory_text.empty()) {
        write_config_text_setting(buffer, directory_key, directory_text.c_str());
    }
    if (!name_text.empty()) {
        write_config_text_setting(buffer, name_key, name_text.c_str());
    }
}

struct OnlineSettingsStart {
    OnlineSettingsStart() {
        online_settings_hook.set = &take_online_setting;
        online_settings_hook.dump = &write_online_settings;
        get_config_variable_table().register_hook(&online_settings_hook);
    }
};

const OnlineSettingsStart online_settings_start;

}  // namespace
}  // namespace zolt::network
