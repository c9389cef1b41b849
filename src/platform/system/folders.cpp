/*
 * Finds the user's documents path and name from the environment and the account database, without
 * checking that the folder exists.
 */
#include "platform/system/folders.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace zolt::platform {

std::string get_documents_folder() {
    // A relative or empty value is ignored.
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && documents[0] == '/') {
        return documents;
    }
    // HOME comes first, then the account's entry, then /tmp; a HOME of /home/user gives
    // /home/user/Documents.
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] != '\0') {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    } else {
        home = "/tmp";
    }
    return home + "/Documents";
}

// Asks the account database first, so USER counts only when that has no entry.
std::string get_login_name() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    const char* variable = std::getenv("USER");
    return variable != nullptr ? variable : "";
}

}  // namespace zolt::platform
