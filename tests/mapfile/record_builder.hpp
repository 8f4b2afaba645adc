// Hand-built object records of the plain layout for the record tests.
#pragma once

#include <string>

#include "mapfile/h4c_test_util.hpp"

namespace brimsolt::mapfile::testutil {

inline std::string lp_text(const std::string& s) { return le16(static_cast<unsigned>(s.size())) + s; }

// Zero position, flag 0, the name, must-be-zero, (1, type), (2, subtype), (3, biome),
// int_ver, then the body.
inline std::string plain_record(const std::string& name = "", const std::string& type = "", const std::string& subtype = "",
                                const std::string& biome = "", unsigned int_ver = 0, const std::string& body = "") {
    return std::string(13, '\0') + lp_text(name) + le16(0) + le16(1) + lp_text(type) + le16(2) + lp_text(subtype) +
           le16(3) + lp_text(biome) + le16(int_ver) + body;
}

}  // namespace brimsolt::mapfile::testutil
