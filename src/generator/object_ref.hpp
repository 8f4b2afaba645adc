// A stable name for one record of a map document's object list. The list only ever grows at
// its end or loses records while keeping the order of the rest, so a record that sat at
// `index` when it was named sits at `index` or before it later, with the same bytes. A record
// that a step replaced by new bytes is no longer found: it then counts as an ordinary record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimsolt::generator {

struct ObjectRef {
    std::size_t index = 0;  // its place when it was named
    std::string blob;       // its bytes then

    // The last record of `objects` (which must not be empty).
    static ObjectRef last_of(const std::vector<std::string>& objects) {
        return {objects.size() - 1, objects.back()};
    }

    // Where the named record sits in `objects` now, or absent when it is gone or replaced.
    std::optional<std::size_t> find_in(const std::vector<std::string>& objects) const {
        if (objects.empty()) return std::nullopt;
        for (std::size_t j = std::min(index, objects.size() - 1) + 1; j-- > 0;)
            if (objects[j] == blob) return j;
        return std::nullopt;
    }
};

// A Pandora's box of a mirror map and the name of its event.
struct BoxRef {
    ObjectRef box;
    std::string event;
};

}  // namespace brimsolt::underground
