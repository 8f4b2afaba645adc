/*
 * Gives a stored scroll or parchment record a new spell by replacing one two-byte field inside it.
 * randomize locates the field through the marker bytes, reads a level from the subtype, draws an
 * allowed spell through pick_spell and splices it into a copy of the record. The level table is
 * shared by the whole process: it is loaded on first use under a mutex, and later calls read it
 * through a reference after the lock is released.
 */
#include "placement/scroll_spells.hpp"

#include <charconv>
#include <climits>
#include <mutex>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::placement::scroll_spells {

// The lengths are given because the markers contain zero bytes: built from the bare literal, each
// string would end at the first of them.
const std::vector<Bytes> _MARKERS = {Bytes("\xA6\x00\x06\x00scroll", 10), Bytes("\x7C\x00\x09\x00parchment", 13)};

namespace {

// Bytes after a marker's end up to the spell field.
constexpr std::int64_t FIELD_GAP = 6;

std::mutex table_mutex;
// Empty means not loaded yet, which differs from a loaded table without levels.
std::optional<std::map<std::int64_t, std::vector<std::int64_t>>> table_;

// A whole number in decimal with an optional sign and surrounding white space, or none.
std::optional<std::int64_t> parse_whole(std::string_view text) {
    // The view below points into this copy, so the copy must outlive the parsing.
    const std::string t = core::strip(text);
    std::string_view digits(t);
    // from_chars accepts a minus but no plus, so one plus is dropped by hand; "+3" gives 3 and
    // "++3" is refused.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end test refuses trailing text such as "3a", and the error code covers a number too
    // large for 64 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The process's table, read on first use (the lock keeps a failed read from being kept).
const std::map<std::int64_t, std::vector<std::int64_t>>& table() {
    std::lock_guard lock(table_mutex);
    if (!table_) table_ = detail::by_level_of(data::rmg_data::read_json(core::program_dir() / "db" / "spell_teachable.json"));
    return *table_;
}

// The range test comes before the cast: 4294967301 narrowed to int would become 5 and be taken for
// banned spell 5. An id outside int can't be in the set, so it counts as allowed.
bool is_banned(std::int64_t spell, const Banned& banned) {
    return spell >= INT_MIN && spell <= INT_MAX && banned.count(static_cast<int>(spell)) != 0;
}

}  // namespace

bool is_scroll(std::string_view blob) {
    for (const auto& m : _MARKERS) {
        if (blob.find(m) != std::string_view::npos) return true;
    }
    return false;
}

std::pair<std::optional<Bytes>, std::int64_t> _spell_offset(std::string_view blob) {
    for (const auto& m : _MARKERS) {
        const std::size_t at = blob.find(m);
        // A scroll marker found at 20 puts the field at 20 + 10 + 6 = 36. This may lie beyond the
        // record's end, so callers must check it before reading.
        if (at != std::string_view::npos) return {m, static_cast<std::int64_t>(at + m.size()) + FIELD_GAP};
    }
    return {std::nullopt, -1};
}

std::optional<std::int64_t> level_of_subtype(std::string_view subtype) {
    constexpr std::string_view PREFIX = "level_";
    if (subtype.substr(0, PREFIX.size()) != PREFIX) return std::nullopt;
    // "level_3" gives 3; "level_" and "level_x" give none, which pool_of takes as all levels
    // joined.
    return parse_whole(subtype.substr(PREFIX.size()));
}

const std::map<std::int64_t, std::vector<std::int64_t>>& _by_level() { return table(); }

std::optional<std::int64_t> pick_spell(core::Random& rng, std::optional<std::int64_t> level, const Banned& banned) {
    std::vector<std::int64_t> allowed;
    // An id listed twice stands twice among the candidates.
    for (std::int64_t spell : detail::pool_of(_by_level(), level)) {
        if (!is_banned(spell, banned)) allowed.push_back(spell);
    }
    if (allowed.empty()) return std::nullopt;
    return rng.choice(allowed);
}

std::optional<Bytes> randomize(std::string_view blob, std::string_view subtype, core::Random& rng,
                               const Banned& banned) {
    const auto [marker, offset] = _spell_offset(blob);
    // A record too short to hold the field after its marker has no spell to change.
    if (!marker || offset + 2 > static_cast<std::int64_t>(blob.size())) return Bytes(blob);
    const auto level = level_of_subtype(subtype);
    // The pool is tested before bans are applied, to tell a level that lists nothing from one
    // whose spells are all banned. Only the second case goes on to pick_spell and is refused
    // there.
    if (detail::pool_of(_by_level(), level).empty()) {
        // Nothing to draw from: the record keeps its own spell, unless the map bans that one.
        const auto at = static_cast<std::size_t>(offset);
        // The field is stored low byte first: 0x2C 0x01 reads as 300. The unsigned casts keep
        // bytes from 0x80 up from turning negative.
        const std::int64_t own = static_cast<unsigned char>(blob[at]) | static_cast<unsigned char>(blob[at + 1]) << 8;
        if (is_banned(own, banned)) return std::nullopt;
        return Bytes(blob);
    }
    const auto spell = pick_spell(rng, level, banned);
    if (!spell) return std::nullopt;
    // With the field at 36, bytes 0 to 35 are kept, the new spell follows, and the tail resumes at
    // 38, so later offsets in the record still hold.
    Bytes out(blob.substr(0, static_cast<std::size_t>(offset)));
    mapfile::h4c_stream::detail::_put_u16(out, *spell);
    out += blob.substr(static_cast<std::size_t>(offset) + 2);
    return out;
}

namespace detail {

// Throws at the first malformed part, so a caller gets a complete table or none.
std::map<std::int64_t, std::vector<std::int64_t>> by_level_of(const core::Json& document) {
    if (!document.is_object()) throw core::ValueError("spell_teachable.json is not a JSON object");
    auto levels = document.find("by_level");
    if (levels == document.end()) throw core::LookupError("spell_teachable.json has no \"by_level\"");
    if (!levels->is_object()) throw core::ValueError("spell_teachable.json: \"by_level\" is not an object");
    std::map<std::int64_t, std::vector<std::int64_t>> out;
    for (const auto& [key, spells] : levels->items()) {
        const auto level = parse_whole(key);
        if (!level) throw core::ValueError("spell_teachable.json: level " + core::quote(key) + " is not a whole number");
        if (!spells.is_array()) throw core::ValueError("spell_teachable.json: level " + key + " is not a list");
        std::vector<std::int64_t> ids;
        for (const auto& s : spells) {
            if (!s.is_number_integer()) {
                throw core::ValueError("spell_teachable.json: level " + key + " lists a spell that is no whole number: " +
                                       s.dump());
            }
            ids.push_back(s.get<std::int64_t>());
        }
        // Keys that differ in text can name one level, such as "3" and "+3"; the one visited later
        // replaces the earlier list.
        out[*level] = std::move(ids);
    }
    return out;
}

std::vector<std::int64_t> pool_of(const std::map<std::int64_t, std::vector<std::int64_t>>& table,
                                  std::optional<std::int64_t> level) {
    // A level missing from the table yields an empty pool, not the joined one.
    if (level) {
        auto it = table.find(*level);
        return it == table.end() ? std::vector<std::int64_t>{} : it->second;
    }
    std::vector<std::int64_t> all;
    // The map's ascending order fixes each spell's position, so the same random index picks the
    // same spell.
    for (const auto& [lvl, ids] : table) all.insert(all.end(), ids.begin(), ids.end());
    return all;
}

// Once a table is installed the file is no longer read. References from _by_level see their
// contents replaced, so no caller may be using one during this call.
void install(std::map<std::int64_t, std::vector<std::int64_t>> t) {
    std::lock_guard lock(table_mutex);
    table_ = std::move(t);
}

}  // namespace detail

}  // namespace brimsolt::placement::scroll_spells
