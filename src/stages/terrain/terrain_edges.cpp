#include "stages/terrain/terrain_edges.hpp"

#include <algorithm>
#include <string_view>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "stages/terrain/member_json.hpp"

namespace brimsolt::stages::terrain::terrain_edges {

namespace {

using core::Json;
using mapfile::terrain_unpacker::DeltaEntry;

// Failures of one table file, each naming the file.
class Loader {
public:
    explicit Loader(const std::filesystem::path& path) : where_("edge sprite table " + core::quote(path.string())) {}

    [[noreturn]] void fail(const std::string& what) const { throw core::ValueError(where_ + ": " + what); }

    // The member `name`, which must be an object; nothing when it is absent and optional.
    const stages::terrain::member_json::Member* member(const stages::terrain::member_json::Document& raw, const char* name, bool required) const {
        const stages::terrain::member_json::Member* m = raw.find(name);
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

// Hands each number of a key (see detail::key_numbers) to `take`; false when a part is not a
// whole base-10 number or `take` refuses one. A part is an optional '+', an optional '-' and
// digits whose value fits 64 bits.
template <class Take>
bool each_key_number(std::string_view key, Take&& take) {
    const char* p = key.data();
    const char* const end = p + key.size();
    for (;;) {
        if (p != end && *p == '+') ++p;
        const bool negative = p != end && *p == '-';
        if (negative) ++p;
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        std::uint64_t magnitude = 0;
        const char* digits = p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            const auto d = static_cast<std::uint64_t>(*p - '0');
            if (magnitude > (limit - d) / 10) return false;
            magnitude = magnitude * 10 + d;
        }
        if (p == digits || (p != end && *p != ',')) return false;
        const std::int64_t v = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        if (!take(v)) return false;
        if (p == end) return true;
        ++p;  // the comma
    }
}

// Whether the key holds exactly N numbers, read into `out`.
template <std::size_t N>
bool key_numbers_into(std::string_view key, std::array<std::int64_t, N>& out) {
    std::size_t n = 0;
    const bool ok = each_key_number(key, [&](std::int64_t v) {
        if (n == N) return false;
        out[n++] = v;
        return true;
    });
    return ok && n == N;
}

// The entries of a table in file order, as the build writes it.
struct BuiltEntries {
    std::vector<std::pair<std::array<std::int64_t, 5>, SpritePair>> cross;
    std::vector<std::pair<std::array<std::int64_t, 2>, SpritePair>> shape;
    std::vector<std::pair<int, int>> farot;
};

// Reads the form the build writes without building JSON values: a top-level object of
// distinct members, "cross", "shape" and "farot" objects of entries that the checks of the
// general reader accept, any other member a text. Texts hold printable ASCII without
// escapes and numbers are non-negative integers, so the text is valid UTF-8 JSON and means
// what the general reader would read from it. Anything else is declined (nothing), and the
// general reader then reads the text and gives its verdict.
class BuiltForm : core::detail::JsonCursor {
public:
    explicit BuiltForm(std::string_view text) : JsonCursor(text) {}

    std::optional<BuiltEntries> read() {
        BuiltEntries out;
        std::vector<std::string_view> names;
        if (!take('{')) return std::nullopt;
        if (!take('}')) {
            do {
                std::string_view name;
                if (!text(name) || !take(':')) return std::nullopt;
                if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
                names.push_back(name);
                std::string_view ignored;
                const bool ok = name == "cross"   ? entries(out.cross)
                                : name == "shape" ? entries(out.shape)
                                : name == "farot" ? turns(out.farot)
                                                  : text(ignored);
                if (!ok) return std::nullopt;
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        skip_space();
        if (!at_end() || std::find(names.begin(), names.end(), "cross") == names.end()) return std::nullopt;
        return out;
    }

private:
    bool text(std::string_view& out) {
        if (!take('"')) return false;
        const char* from = p_;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ < 0x20 || *p_ > 0x7E || *p_ == '\\') return false;
            ++p_;
        }
        if (p_ == end_) return false;
        out = std::string_view(from, static_cast<std::size_t>(p_ - from));
        ++p_;
        return true;
    }
    // A JSON integer from 0 to `max`.
    bool number(int max, int& out) {
        skip_space();
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        const char* from = p_;
        std::int64_t v = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            v = v * 10 + (*p_ - '0');
            if (v > max) return false;
            ++p_;
        }
        if (*from == '0' && p_ - from > 1) return false;  // JSON writes no leading zero
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        out = static_cast<int>(v);
        return true;
    }
    template <std::size_t N>
    bool entries(std::vector<std::pair<std::array<std::int64_t, N>, SpritePair>>& out) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view key;
            std::array<std::int64_t, N> numbers{};
            SpritePair pair;
            if (!text(key) || !key_numbers_into(key, numbers) || !take(':') || !take('[') ||
                !number(DF_A_MAX, pair.fa) || !take(',') || !number(DF_B_MAX, pair.fb) || !take(']'))
                return false;
            out.emplace_back(numbers, pair);
        } while (take(','));
        return take('}');
    }
    bool turns(std::vector<std::pair<int, int>>& out) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view key;
            std::array<std::int64_t, 1> from{};
            int to = 0;
            if (!text(key) || !key_numbers_into(key, from) || from[0] < 0 || from[0] > DF_A_MAX || !take(':') ||
                !number(DF_A_MAX, to))
                return false;
            out.emplace_back(static_cast<int>(from[0]), to);
        } while (take(','));
        return take('}');
    }
};

}  // namespace

namespace detail {

std::optional<std::vector<std::int64_t>> key_numbers(std::string_view key) {
    std::vector<std::int64_t> out;
    const bool ok = each_key_number(key, [&](std::int64_t v) {
        out.push_back(v);
        return true;
    });
    if (!ok) return std::nullopt;
    return out;
}

bool reads_built_form(std::string_view text) { return BuiltForm(text).read().has_value(); }

}  // namespace detail

int _rot90(int mask) {
    int out = 0;
    for (int b = 0; b < 8; ++b)
        if (mask & (1 << b)) out |= 1 << ROT_[static_cast<std::size_t>(b)];
    return out;
}

std::optional<std::filesystem::path> _TABLE_PATH() { return data::rmg_assets::asset(TABLE_ASSET); }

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

EdgeTable::EdgeTable(const std::filesystem::path& path) : EdgeTable(path, false) {}

EdgeTable EdgeTable::_read_general(const std::filesystem::path& path) { return EdgeTable(path, true); }

EdgeTable::EdgeTable(const std::filesystem::path& path, bool general_only) {
    const std::string bytes = data::rmg_data::read_bytes(path);
    // The build's own form is read directly; any other text goes through JSON values.
    std::optional<BuiltEntries> built;
    if (!general_only) built = BuiltForm(bytes).read();
    if (built) {
        cross_.reserve(built->cross.size());
        for (const auto& [n, pair] : built->cross) cross_.insert_or_assign(Key{n[0], n[1], n[2], n[3], n[4]}, pair);
        shape_.reserve(built->shape.size());
        for (const auto& [n, pair] : built->shape) shape_.insert_or_assign(Key{n[0], n[1], 0, 0, 0}, pair);
        for (const auto& [from, to] : built->farot) {
            farot_.insert_or_assign(from, to);
            farot_inv_.insert_or_assign(to, from);
        }
        return;
    }
    const stages::terrain::member_json::Document raw = stages::terrain::member_json::parse(bytes, path);
    const Loader load(path);
    if (!raw.is_object) load.fail("the top level is not an object");

    for (const auto& [key, value] : load.member(raw, "cross", true)->entries) {
        const auto n = load.key_numbers("cross", key, 5);
        cross_.insert_or_assign(Key{n[0], n[1], n[2], n[3], n[4]}, load.sprite_value("cross", key, value));
    }
    if (const stages::terrain::member_json::Member* shape = load.member(raw, "shape", false)) {
        for (const auto& [key, value] : shape->entries) {
            const auto n = load.key_numbers("shape", key, 2);
            shape_.insert_or_assign(Key{n[0], n[1], 0, 0, 0}, load.sprite_value("shape", key, value));
        }
    }
    if (const stages::terrain::member_json::Member* farot = load.member(raw, "farot", false)) {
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

}  // namespace brimsolt::stages::terrain::terrain_edges
