// Bytes written in hexadecimal pairs, spaces ignored ("01 0A FF").
#pragma once

#include <string>

namespace brimsolt::testing {

inline std::string hex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace brimsolt::testing
