#include "stages/terrain/terrain_edges.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "stages/terrain/member_json.hpp"

namespace brimsolt::terrain_edges {

namespace {

using core::Json;
using mapfile::terrain_unpacker::DeltaEntry;

// Failures of one table file, each naming the file.
class Loader {
public:
    explicit Loader(const std::filesystem::path& path) : where_("edge sprite table " + core::quote(path.string())) {}

    [[noreturn]] void fail(const std::string& what) const { throw core::ValueError(where_ + ": " + what); }

    // The member `name`, which must be an object; nothing when it is absent and optional.
    const member_json::Member* member(const member_json::Document& raw, const char* name, bool required) const {
        const member_json::Member* m = raw.find(name);
        if (!m) {
            if (required) throw core::LookupError(where_ + ": no \"" + name + "\" member");
            return nullptr;
        }
        if (!m->is_object) fail(std::string("\"") + name + "\" is not an object");
        return m;
    }

    // The numbers of a key, exactly `count` of them.
    std::vector<std::int64_t> key_numbers(const char* member, const std::string& key, std::size_t count) const {
        const auto numbers = detail::key_numbers(key);
        if (count == 1 && (!numbers || numbers->size() != 1)) fail(entry(member, key) + ": the key is not an integer");
        if (!numbers) fail(entry(member, key) + ": the key is not base-10 integers joined by commas");
        if (numbers->size() != count)
            fail(entry(member, key) + ": the key needs " + std::to_string(count) + " numbers, it has " +
                 std::to_string(numbers->size()));
        return *numbers;
    }

    // A sprite value: a list of two integers, each within its tile field.
    SpritePair sprite_value(const char* member, const std::string& key, const Json& value) const {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
            fail(entry(member, key) + ": the value must be a list of two integers, not " + value.dump());
        return {field(member, key, "df_a", value[0], DF_A_MAX), field(member, key, "df_b", value[1], DF_B_MAX)};
    }

    // A sprite number of an entry, checked against the width of its tile field.
    int field(const char* member, const std::string& key, const char* name, const Json& v, int max) const {
        if (!v.is_number_integer()) fail(entry(member, key) + ": " + name + " " + v.dump() + " is not an integer");
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)
                                   : v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > max)
            fail(entry(member, key) + ": " + name + " " + v.dump() + " is outside 0.." + std::to_string(max));
        return v.get<int>();
    }

    static std::string entry(const char* member, const std::string& key) {
        return std::string("\"") + member + "\" entry \"" + key + "\"";
    }

private:
    std::string where_;
};

}  // namespace

namespace detail {

std::optional<std::vector<std::int64_t>> key_numbers(std::string_view key) {
    std::vector<std::int64_t> out;
    for (;;) {
        const std::size_t comma = key.find(',');
        std::string_view part = key.substr(0, comma);
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        out.push_back(v);
        if (comma == std::string_view::npos) return out;
        key.remove_prefix(comma + 1);
    }
}

}  // namespace detail

int _rot90(int mask) {
    int out = 0;
    for (int b = 0; b < 8; ++b)
        if (mask & (1 << b)) out |= 1 << ROT_[static_cast<std::size_t>(b)];
    return out;
}

std::optional<std::filesystem::path> _TABLE_PATH() { return rmg_assets::asset(TABLE_ASSET); }

std::size_t EdgeTable::KeyHash::operator()(const Key& k) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::int64_t part : {k.a, k.b, k.c, k.d, k.e}) {
        h ^= static_cast<std::uint64_t>(part);
        h *= 1099511628211ULL;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

EdgeTable::EdgeTable() {
    const std::optional<std::filesystem::path> path = _TABLE_PATH();
    if (!path) throw core::FileNotFoundError(std::string("data file not found: ") + core::quote(std::string("assets/") + TABLE_ASSET));
    *this = EdgeTable(*path);
}

EdgeTable::EdgeTable(const std::filesystem::path& path) {
    const member_json::Document raw = member_json::read(path);
    const Loader load(path);
    if (!raw.is_object) load.fail("the top level is not an object");

    for (const auto& [key, value] : load.member(raw, "cross", true)->entries) {
        const auto n = load.key_numbers("cross", key, 5);
        cross_.insert_or_assign(Key{n[0], n[1], n[2], n[3], n[4]}, load.sprite_value("cross", key, value));
    }
    if (const member_json::Member* shape = load.member(raw, "shape", false)) {
        for (const auto& [key, value] : shape->entries) {
            const auto n = load.key_numbers("shape", key, 2);
            shape_.insert_or_assign(Key{n[0], n[1], 0, 0, 0}, load.sprite_value("shape", key, value));
        }
    }
    if (const member_json::Member* farot = load.member(raw, "farot", false)) {
        for (const auto& [key, value] : farot->entries) {
            const auto n = load.key_numbers("farot", key, 1);
            const Json key_number = n[0];
            const int from = load.field("farot", key, "fa", key_number, DF_A_MAX);
            const int to = load.field("farot", key, "turned fa", value, DF_A_MAX);
            farot_.insert_or_assign(from, to);
            // Walked in file order, so that of two entries with one value the later wins.
            farot_inv_.insert_or_assign(to, from);
        }
    }
}

std::optional<SpritePair> EdgeTable::cross_at(int base, int ov, int dt, int dv, int mask) const {
    auto it = cross_.find(Key{base, ov, dt, dv, mask});
    if (it == cross_.end()) return std::nullopt;
    return it->second;
}

std::optional<SpritePair> EdgeTable::shape_at(int base, int mask) const {
    auto it = shape_.find(Key{base, mask, 0, 0, 0});
    if (it == shape_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> EdgeTable::farot(int fa) const {
    auto it = farot_.find(fa);
    if (it == farot_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> EdgeTable::farot_inv(int fa) const {
    auto it = farot_inv_.find(fa);
    if (it == farot_inv_.end()) return std::nullopt;
    return it->second;
}

bool EdgeTable::_blends(int base, int ov, int dt, int dv, int mask) const {
    int m = mask;
    for (int k = 0; k < 4; ++k, m = _rot90(m))
        if (cross_.count(Key{base, ov, dt, dv, m})) return true;
    return false;
}

std::optional<SpritePair> EdgeTable::_shape(int base, int mask) const {
    if (auto exact = shape_at(base, mask)) return exact;
    int m = mask;
    for (int k = 1; k <= 3; ++k) {
        m = _rot90(m);
        if (auto turned = shape_at(base, m)) {
            // The stored piece faces k turns further on: turn its fa back k times.
            int fa = turned->fa;
            for (int i = 0; i < k; ++i) fa = farot_inv(fa).value_or(fa);
            return SpritePair{fa, turned->fb};
        }
    }
    return std::nullopt;
}

std::optional<SpritePair> EdgeTable::sprite(int base, int ov, int dt, int dv, int mask) const {
    if (!_blends(base, ov, dt, dv, mask)) return std::nullopt;
    if (auto shaped = _shape(base, mask)) return shaped;
    int m = mask;
    for (int k = 0; k < 4; ++k, m = _rot90(m))
        if (auto pair = cross_at(base, ov, dt, dv, m)) return pair;  // as stored, not turned
    return std::nullopt;
}

std::vector<DeltaEntry> resolve_deltas(const EdgeTable& table, int base, int ov, const Neighbours& nb) {
    return detail::resolve_with(
        [&table](int b, int o, int dt, int dv, int mask) { return table.sprite(b, o, dt, dv, mask); }, base, ov, nb);
}

}  // namespace brimsolt::terrain_edges
