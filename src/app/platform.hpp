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

namespace brimsolt::app::platform {

// Shows `folder` in the desktop's file browser by starting "xdg-open" with the path as one
// argument (no shell). Returns false when the program could not be started; the child is
// reaped in the background.
bool open_folder(const std::filesystem::path& folder);

}  // namespace brimsolt::app::platform
