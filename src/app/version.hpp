// The program's release and the version text the window shows.
#pragma once

#include <string>
#include <string_view>

namespace brimsolt::app::version {

inline constexpr std::string_view VERSION = "1.6.3";  // release number
inline constexpr std::string_view CHANNEL = "beta";   // release channel; may be empty

// `version`, then "-" and `channel` when the channel is not empty.
std::string display_version(std::string_view version = VERSION, std::string_view channel = CHANNEL);

// display_version(), fixed at the first call.
const std::string& APP_VERSION();

}  // namespace brimsolt::app::version
