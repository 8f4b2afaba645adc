// The JSON value type declared without the JSON library, for headers that only pass values.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace brimsolt::core {

using Json = nlohmann::ordered_json;

}  // namespace brimsolt::core
