#pragma once
// The user's documents folder: XDG_DOCUMENTS_DIR, else $HOME/Documents;
// and who the user is.
#include <string>

namespace zolt::platform {

std::string get_documents_folder();
// The name the user logged in with (empty when the system knows none).
std::string get_login_name();

}  // namespace zolt::platform
