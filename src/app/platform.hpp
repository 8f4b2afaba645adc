// The user's folders on this platform: application data and documents.
#pragma once

#include <filesystem>

namespace brimsolt::app::platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else the home folder's ".config".
std::filesystem::path appdata_dir();

// $XDG_DOCUMENTS_DIR when it is set to an absolute path, else the home folder's "Documents".
std::filesystem::path documents_dir();

// $HOME when set, else the home folder of the user's account entry.
std::filesystem::path home_dir();

}  // namespace brimsolt::app::platform
