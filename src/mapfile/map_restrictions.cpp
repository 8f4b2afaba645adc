/*
 * Finds the restriction block inside a larger byte section and splices new masks into it, and
 * turns names from JSON tables into the bit numbers those masks use. Masks hold what is allowed
 * while callers pass what is banned, so each mask is built as a complement. resolve_bans and
 * load_etalon both produce a Bans, whose lists fit the arguments of apply_restrictions_to_middle.
 * Values made from tables are kept in function-level statics behind a mutex and rebuilt when the
 * table object changes.
 */
#include "mapfile/map_restrictions.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::mapfile::map_restrictions {

using core::FormatError;
using core::InternalError;
using core::Json;
using core::LookupError;
using core::ValueError;

namespace {

// Payload lengths after a flag of 1, for the artifact, heroes, skill and spell parts.
constexpr std::size_t PART_PAYLOAD[4] = {35, 314, 6, 26};
// How far before the carry-over-in tag a block start is looked for. The longest walk, with all
// four flags 1, takes 36 + 315 + 7 + 27 = 385 bytes, so 400 covers it.
constexpr std::size_t SEARCH_WINDOW = 400;

// The bounds check turns truncated data into a LookupError, and the cast gives 0..255, so
// comparisons with flag values do not depend on the sign of char.
unsigned char byte_at(std::string_view raw, std::size_t i) {
    if (i >= raw.size()) throw LookupError("index out of range");
    return static_cast<unsigned char>(raw[i]);
}

// substr throws when i is past the end, hence the first test. A tag cut off by the end of the data
// compares unequal.
bool has_at(std::string_view raw, std::size_t i, std::string_view what) {
    return i <= raw.size() && raw.substr(i, what.size()) == what;
}

// The complement of `banned` within the range, ascending; banned numbers outside the range have no
// effect.
Bits without(int first, int last_excl, const Bits& banned) {
    std::set<int> ban(banned.begin(), banned.end());
    Bits out;
    for (int b = first; b < last_excl; ++b)
        if (!ban.count(b)) out.push_back(b);
    return out;
}

// The skill and spell parts as the writers emit them.
void append_skill_and_spell(Bytes& out, const Bits& banned_skill_bits, const Bits& banned_spell_bits) {
    if (!banned_skill_bits.empty()) {
        // The length is given because the literal holds a zero byte, which would otherwise end the
        // string. Flag, zero byte and 5 mask bytes make 7, matching the payload length of 6 after
        // the flag.
        out += std::string("\x01\x00", 2);
        out += skill_mask(banned_skill_bits);
    } else {
        out.push_back('\0');
    }
    if (!banned_spell_bits.empty()) {
        out.push_back('\x01');
        // The tag's 2 bytes and the mask's 24 make the 26 payload bytes that PART_PAYLOAD expects.
        out += SPELL_TAG;
        out += spell_mask(banned_spell_bits);
    } else {
        out.push_back('\0');
    }
}

// Whether the four flagged parts walked from `start` are consistent (flags 0 or 1, the tags
// of flagged artifact and spell parts in place, never reaching c before the last part) and
// end exactly at c.
bool walk_ends_at(std::string_view middle, std::size_t start, std::size_t c) {
    std::size_t o = start;
    for (int part = 0; part < 4; ++part) {
        // Each part needs at least its flag byte before c, so a walk that arrives early or
        // overshoots fails here.
        if (o >= c) return false;
        const unsigned char flag = byte_at(middle, o);
        if (flag == 0) {
            o += 1;
        } else if (flag == 1) {
            // The heroes and skill parts have no tag to test, so a flag of 1 is accepted there on
            // its own and the final position has to confirm it.
            if (part == 0 && !has_at(middle, o + 1, ART_TAG)) return false;
            if (part == 3 && !has_at(middle, o + 1, SPELL_TAG)) return false;
            o += 1 + PART_PAYLOAD[part];
        } else {
            return false;
        }
    }
    // With c = 50 and four zero bytes before it, a walk from 46 ends at 50 and fits, while one
    // from 45 stops short if byte 45 is also zero.
    return o == c;
}

// Returned by reference so that set_db_folder_for_tests can assign it; an empty path means no
// override.
std::filesystem::path& db_override() {
    static std::filesystem::path folder;
    return folder;
}

// A table of the folder, as the process keeps it.
std::shared_ptr<const Json> kept(const std::string& name) { return data::rmg_data::read_json_kept(db_folder() / name); }

// What is made from a table, kept with the table's value it was made from: the value stays
// the same object while the file's content does, so a changed file is made from anew. A
// failure is not kept.
template <class Made>
class Derived {
public:
    // Returns the kept result when `table` is the same object as last time, otherwise makes a new
    // one. There is one slot, so a keeper used with alternating tables rebuilds on each change.
    template <class Make>
    std::shared_ptr<const Made> of(const std::shared_ptr<const Json>& table, Make&& make) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (from_ == table) return made_;
        }
        // Made without the lock, so a slow build does not block other callers. Two threads may
        // build the same value at once; each gets a valid result and the later one stays. If make
        // throws, the previous pair is untouched.
        auto made = std::make_shared<const Made>(make(*table));
        const std::lock_guard<std::mutex> hold(lock_);
        from_ = table;
        made_ = made;
        return made;
    }

private:
    std::mutex lock_;
    // Owning the table keeps its address from being reused by a different table, which would make
    // the pointer comparison match wrongly.
    std::shared_ptr<const Json> from_;
    std::shared_ptr<const Made> made_;
};

const Json& field(const Json& entry, const char* key) {
    if (!entry.is_object() || !entry.contains(key)) throw LookupError(core::quote(key));
    return entry[key];
}

int bit_of(const Json& entry) {
    const Json& bit = field(entry, "bit");
    if (!bit.is_number_integer()) throw ValueError("bit must be a whole number");
    return bit.get<int>();
}

const Json& array_field(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_array()) throw ValueError(std::string(key) + " must be a list");
    return value;
}

// The bit is read for placeable entries only, so another entry may lack one, but each entry must
// have "placeable".
Bits placeable_of(const Json& artifact_table) {
    Bits out;
    for (const Json& entry : artifact_table)
        if (core::truthy(field(entry, "placeable"))) out.push_back(bit_of(entry));
    return out;
}

// load_etalon and resolve_bans share this keeper, so the list is built once for both while the
// table stays the same.
std::shared_ptr<const Bits> placeable_bits(const std::shared_ptr<const Json>& artifact_table) {
    static Derived<Bits> made;
    return made.of(artifact_table, placeable_of);
}

using NameIndex = std::unordered_map<std::string, int>;

// The name index of a table over `fields`, kept with the table (one keeper a table and
// fields).
std::shared_ptr<const NameIndex> names_of(Derived<NameIndex>& keeper, const std::shared_ptr<const Json>& table,
                                          const std::vector<std::string>& fields) {
    return keeper.of(table, [&](const Json& t) { return detail::name_index(t, fields); });
}

// Adds the bits of `names` (a list of texts, absent counting as empty; null is no list)
// through `index`.
void add_names(const Json* names, const std::unordered_map<std::string, int>& index, std::set<int>& into) {
    if (!names) return;
    if (!names->is_array()) throw ValueError("a list of names was expected");
    for (const Json& name : *names) {
        if (!name.is_string()) throw ValueError("a name must be text");
        // name_index stores lower-cased keys, so the name has to be folded the same way before the
        // lookup.
        const std::string key = core::to_lower(name.get<std::string>());
        auto it = index.find(key);
        if (it == index.end()) throw LookupError(core::quote(key));
        into.insert(it->second);
    }
}

// Gives null for a non-object as well as for a missing key, so callers can chain lookups without
// checking types. The pointer refers into `object` and is valid only as long as that is.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

Bytes pack_mask(int n_bytes, const Bits& set_bits) {
    Bytes mask(static_cast<std::size_t>(n_bytes), '\0');
    for (int b : set_bits) {
        // Checked before the byte is indexed. In a 2-byte mask bit 10 sets value 4 in byte 1, and
        // bit 16 is refused.
        if (b < 0 || b >= 8 * n_bytes) throw LookupError("index out of range");
        mask[static_cast<std::size_t>(b / 8)] =
            static_cast<char>(static_cast<unsigned char>(mask[static_cast<std::size_t>(b / 8)]) | (1u << (b % 8)));
    }
    return mask;
}

// Padding bits from n upward are ignored: 36 skills in 5 bytes leave bits 36..39 unread.
Bits unpack_bits(std::string_view mask, int n) {
    Bits out;
    for (int i = 0; i < n; ++i)
        if (byte_at(mask, static_cast<std::size_t>(i / 8)) & (1u << (i % 8))) out.push_back(i);
    return out;
}

// Starts from the placeable set rather than the full range, so an artifact that is not placeable
// stays disallowed even when nobody banned it. Placeable 1, 2, 9 with 2 banned leaves bits 1 and
// 9, which makes the first two bytes 02 02.
Bytes artifact_mask(const Bits& banned_bits, const Bits& placeable_bits) {
    std::set<int> ban(banned_bits.begin(), banned_bits.end());
    Bits allowed;
    for (int b : placeable_bits)
        if (!ban.count(b)) allowed.push_back(b);
    return pack_mask(31, allowed);
}

Bytes skill_mask(const Bits& banned_bits) { return pack_mask(5, without(0, N_SKILL_BITS, banned_bits)); }

Bytes spell_mask(const Bits& banned_bits) { return pack_mask(24, without(0, N_SPELL_BITS, banned_bits)); }

Bytes serialize_block(const BlockOptions& o) {
    if (o.heroes_flag < 0 || o.heroes_flag > 255) throw ValueError("byte must be in range(0, 256)");
    if (o.heroes_flag != 0)
        throw ValueError("a restriction block with a heroes section cannot be written");
    Bytes out;
    if (!o.banned_art_bits.empty()) {
        // The placeable set is needed only when a mask is written; with no banned artifacts the
        // part is a single zero flag.
        if (!o.placeable_art_bits) throw InternalError("need placeable set to emit artifact mask");
        out.push_back('\x01');
        out += ART_TAG;
        out += artifact_mask(o.banned_art_bits, *o.placeable_art_bits);
    } else {
        out.push_back('\0');
    }
    out.push_back(static_cast<char>(o.heroes_flag));
    append_skill_and_spell(out, o.banned_skill_bits, o.banned_spell_bits);
    out += ART_TAG;
    // The carry-over parts and ai_props are written as given, so they must hold 31, 31 and 16
    // bytes for parse_block to find what follows. With the default options the block is 4 + 35 +
    // 35 + 16 = 90 bytes.
    out += o.carryover_in;
    out += ART_TAG;
    out += o.carryover_out;
    out += o.ai_props;
    return out;
}

std::pair<BlockSummary, std::size_t> parse_block(std::string_view raw, std::size_t o) {
    // Clamps at the end of the data instead of throwing; a mask cut short this way then fails in
    // unpack_bits with a LookupError.
    const auto take = [&](std::size_t at, std::size_t n) {
        return at >= raw.size() ? Bytes() : Bytes(raw.substr(at, n));
    };
    BlockSummary s;
    // An absent part leaves its optional list empty of a value, which differs from a present mask
    // that allows nothing.
    if (byte_at(raw, o) == 1) {
        ++o;
        if (!has_at(raw, o, ART_TAG)) throw FormatError("");
        o += 4;
        s.artifacts_allowed = unpack_bits(take(o, 31), N_ART_BITS);
        o += 31;
    } else {
        ++o;
    }
    s.heroes_flag = byte_at(raw, o);
    ++o;
    // The heroes section is stepped over unread; the summary keeps just its flag.
    if (s.heroes_flag == 1) o += 314;
    if (byte_at(raw, o) == 1) {
        // Steps over the flag and the zero byte that append_skill_and_spell writes before the
        // mask.
        o += 2;
        s.skills_allowed = unpack_bits(take(o, 5), N_SKILL_BITS);
        o += 5;
    } else {
        ++o;
    }
    if (byte_at(raw, o) == 1) {
        ++o;
        if (!has_at(raw, o, SPELL_TAG)) throw FormatError("");
        o += 2;
        s.spells_allowed = unpack_bits(take(o, 24), N_SPELL_BITS);
        o += 24;
    } else {
        ++o;
    }
    if (!has_at(raw, o, ART_TAG)) throw FormatError("carryover IN tag");
    o += 4;
    s.carryover_in = take(o, 31);
    o += 31;
    if (!has_at(raw, o, ART_TAG)) throw FormatError("carryover OUT tag");
    o += 4;
    s.carryover_out = take(o, 31);
    o += 31;
    s.ai_props = take(o, 16);
    o += 16;
    return {s, o};
}

namespace detail {

std::optional<std::size_t> find_carryover_in(std::string_view middle) {
    std::size_t i = 0;
    while (true) {
        const std::size_t j = middle.find(ART_TAG, i);
        if (j == std::string_view::npos) return std::nullopt;
        // 35 is the tag's 4 bytes plus 31 carry-over bytes. The tag of an artifact part does not
        // pair up: the heroes flag stands 35 bytes after it, and the flags from there cannot read
        // 00 00 F8.
        if (has_at(middle, j + 35, ART_TAG)) return j;
        // Moves on by one byte, not four, because the tag's last zero can be the first byte of
        // another tag.
        i = j + 1;
    }
}

std::optional<std::size_t> restriction_block_start(std::string_view middle, std::size_t c) {
    // Clamped at 0, since the unsigned subtraction would wrap for a block near the start.
    const std::size_t lo = c > SEARCH_WINDOW ? c - SEARCH_WINDOW : 0;
    // The nearest consistent start wins. A farther one can read the bytes just before the
    // block as an artifact part; the splice would then overwrite them.
    for (std::size_t s = c + 1; s-- > lo;) {
        // Candidates run from c down to lo inclusive. The condition compares before it decrements,
        // so s = 0 is still tried and the loop then ends.
        if (walk_ends_at(middle, s, c)) return s;
    }
    return std::nullopt;
}

std::unordered_map<std::string, int> name_index(const Json& table, const std::vector<std::string>& fields) {
    std::unordered_map<std::string, int> index;
    if (!table.is_array()) throw ValueError("a mask-bit table must be a list");
    for (const Json& entry : table) {
        for (const std::string& name : fields) {
            const Json* value = member(entry, name.c_str());
            // An empty name is skipped before the bit is read, so an entry without usable names
            // needs no bit.
            if (!value || !core::truthy(*value)) continue;
            const int bit = bit_of(entry);
            // A value that is not text is indexed under its JSON form, so the number 12 is found
            // as "12".
            const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
            index[core::to_lower(text)] = bit;
        }
    }
    return index;
}

}  // namespace detail

Bytes apply_restrictions_to_middle(std::string_view middle, const Bits& banned_art_bits,
                                   const Bits& banned_skill_bits, const Bits& banned_spell_bits,
                                   const std::optional<Bits>& placeable_art_bits) {
    const auto c = detail::find_carryover_in(middle);
    if (!c) return Bytes(middle);  // no block to rewrite
    const auto s = detail::restriction_block_start(middle, *c);
    if (!s) throw ValueError("could not locate restriction block start");
    // Skips the old artifact part, 36 bytes with a mask or 1 without, to reach the heroes flag at
    // h; o then moves past the heroes part. With four zero flags and c = 100, s is 96, h is 97 and
    // o is 98.
    std::size_t o = byte_at(middle, *s) == 1 ? *s + 36 : *s + 1;
    const std::size_t h = o;
    o = byte_at(middle, h) == 1 ? h + 315 : h + 1;
    // Tested after the search, so a section without a block comes back unchanged even when no
    // placeable set was given.
    if (!placeable_art_bits) throw InternalError("");
    Bytes out(middle.substr(0, *s));
    // Unlike serialize_block, the mask is written even with no banned artifacts, so those that are
    // not placeable end up disallowed. A block that had no artifact mask grows by 35 bytes here.
    out.push_back('\x01');
    out += ART_TAG;
    out += artifact_mask(banned_art_bits, *placeable_art_bits);
    // The heroes part is carried over byte for byte. The old skill and spell parts, from o to c,
    // are left out and replaced by the next call.
    out += middle.substr(h, o - h);
    append_skill_and_spell(out, banned_skill_bits, banned_spell_bits);
    // Copies the carry-over parts and whatever follows the block; nothing from c onward changes.
    out += middle.substr(*c);
    return out;
}

std::filesystem::path db_folder() {
    return db_override().empty() ? core::program_dir() / "db" : db_override();
}

void set_db_folder_for_tests(const std::filesystem::path& folder) { db_override() = folder; }

KeptTables kept_tables() {
    KeptTables t;
    t.artifacts = kept("artifact_mask_bits.json");
    t.spells = kept("spell_mask_bits.json");
    t.skills = kept("skill_mask_bits.json");
    return t;
}

// Returns copies, so a caller may change them without touching the values the process shares;
// kept_tables avoids the copying.
Tables load_tables() {
    const KeptTables kept = kept_tables();
    return {*kept.artifacts, *kept.spells, *kept.skills};
}

Bans load_etalon(const std::filesystem::path& path) {
    static Derived<Bans> made;
    const auto etalon = path.empty() ? kept("map_restrictions_etalon.json") : data::rmg_data::read_json_kept(path);
    // A copy of the kept value, because the placeable list is added to it below and the kept one
    // is shared.
    Bans bans = *made.of(etalon, [](const Json& table) {
        Bans out;
        const std::pair<const char*, Bits*> kinds[] = {
            {"artifacts", &out.artifacts}, {"skills", &out.skills}, {"spells", &out.spells}};
        for (auto [key, into] : kinds) {
            for (const Json& element : array_field(table, key)) {
                const Json* allowed = member(element, "allowed");
                // An entry without "allowed" is not banned; it takes a value that is present and
                // false.
                if (allowed && !core::truthy(*allowed)) into->push_back(bit_of(element));
            }
        }
        return out;
    });
    // Comes from the mask-bit table in the db folder even when `path` names another reference
    // file.
    bans.placeable_artifacts = *placeable_bits(kept("artifact_mask_bits.json"));
    return bans;
}

Bans resolve_bans(const Json& config) {
    // One keeper for each table: a keeper compares just the table object and does not know which
    // fields the index was made over.
    static Derived<NameIndex> art_names, skill_names, spell_names;
    const KeptTables t = kept_tables();
    const auto art_index = names_of(art_names, t.artifacts, {"keyword", "name_ru"});
    const auto skill_index = names_of(skill_names, t.skills, {"name", "name_ru"});
    const auto spell_index = names_of(spell_names, t.spells, {"keyword"});
    // Sets merge presets with the single bans, drop duplicates and give the ascending order of the
    // result.
    std::set<int> arts, skills, spells;
    const Json* preset = member(config, "preset");
    if (preset && core::truthy(*preset)) {
        const auto presets = kept("map_restrictions_presets.json");
        // A single name is wrapped in a list so that both forms go through the same loop.
        const Json names = preset->is_string() ? Json::array({*preset}) : *preset;
        if (!names.is_array()) throw ValueError("preset must be a name or a list of names");
        for (const Json& name : names) {
            if (!name.is_string()) throw ValueError("a preset name must be text");
            const Json* body = member(*presets, name.get<std::string>().c_str());
            // An unknown preset is skipped, while an unknown name inside a preset throws in
            // add_names. Preset names are matched as written, without lower-casing.
            if (!body) continue;
            add_names(member(*body, "artifacts"), *art_index, arts);
            add_names(member(*body, "skills"), *skill_index, skills);
            add_names(member(*body, "spells"), *spell_index, spells);
        }
    }
    add_names(member(config, "ban_artifacts"), *art_index, arts);
    add_names(member(config, "ban_skills"), *skill_index, skills);
    add_names(member(config, "ban_spells"), *spell_index, spells);
    Bans bans;
    bans.artifacts.assign(arts.begin(), arts.end());
    bans.skills.assign(skills.begin(), skills.end());
    bans.spells.assign(spells.begin(), spells.end());
    // Uses the table already held in `t`, so names and placeable bits come from the same content
    // even if the file changes during the call.
    bans.placeable_artifacts = *placeable_bits(t.artifacts);
    return bans;
}

std::shared_ptr<const std::map<int, std::string>> artifact_keywords(const std::shared_ptr<const Json>& artifact_table) {
    static Derived<std::map<int, std::string>> made;
    return made.of(artifact_table, [](const Json& table) {
        std::map<int, std::string> out;
        for (const auto& row : table) {
            auto bit = row.find("bit");
            // Skips the row where bit_of would throw, so one bad row does not cost the other
            // keywords.
            if (bit == row.end() || !bit->is_number_integer()) continue;
            auto kw = row.find("keyword");
            out[bit->get<int>()] = (kw != row.end() && kw->is_string()) ? kw->get<std::string>() : "";
        }
        return out;
    });
}

}  // namespace brimsolt::mapfile::map_restrictions
