// JSON helpers. Include only in sources that read or write JSON.
#pragma once

#include <nlohmann/json.hpp>

namespace brimsolt::core {

using Json = nlohmann::ordered_json;

// Truth of a JSON value: false, null, 0, 0.0, "", [] and {} are false; everything else true.
bool truthy(const Json& value);

}  // namespace brimsolt::core
