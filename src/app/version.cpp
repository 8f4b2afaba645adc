/*
 * Builds the version text, "1.6.3-beta" from the header's defaults, and hands out one shared copy
 * by reference.
 */
#include "app/version.hpp"

namespace brimsolt::app::version {

std::string display_version(std::string_view version, std::string_view channel) {
    std::string text(version);
    if (!channel.empty()) {
        text += '-';
        text += channel;
    }
    return text;
}

const std::string& APP_VERSION() {
    static const std::string text = display_version();
    return text;
}

}  // namespace brimsolt::app::version
