/*
 * Serialises a monster group into bytes. The builders all end in detail::build_army_with: guard
 * stacks are first converted by army_of, the stack count is checked, names are resolved through
 * the cached id table, and build_compact_monster wraps the block with the position and a fixed
 * tail. The id table is the only state that changes and is shared by the process; the functions in
 * detail take it or the parsed document as an argument, so they work without reading the file.
 */
#include "placement/monster_army.hpp"

#include <mutex>
#include <optional>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::placement::monster_army {

namespace put = mapfile::h4c_stream::detail;

namespace {

// The explicit lengths keep the zero bytes, at which a plain literal would be cut off. Each block
// is 7 + 32 + 4 = 43 bytes, so the whole is 3 * 43 + 7 = 136.
Bytes make_suffix() {
    Bytes block("\x02\x00\x03\x00seq", 7);
    block += Bytes(32, '\0');
    block += Bytes("\x7F\x03\x00\x00", 4);
    return block + block + block + Bytes("\x00\x00\x00\x00\xFF\x00\x00", 7);
}

std::vector<ArmyStack> army_of(const std::vector<creature_data::GuardStack>& stacks) {
    std::vector<ArmyStack> out;
    out.reserve(stacks.size());
    for (const auto& s : stacks) out.push_back({s.creature, s.count});
    return out;
}

}  // namespace

const Bytes COMPACT_SUFFIX = make_suffix();

const std::unordered_map<std::string, std::int64_t>& creature_ids() {
    static std::mutex mutex;
    static std::optional<std::unordered_map<std::string, std::int64_t>> table;
    // Held through the read, so simultaneous first calls load the file once. The table is not
    // changed after it is set, which lets callers use the returned reference without the lock.
    std::lock_guard lock(mutex);
    if (!table) table = detail::creature_ids_of(data::rmg_data::read_json(core::program_dir() / "db" / "creatures.json"));
    return *table;
}

Bytes build_army(const std::vector<ArmyStack>& stacks) {
    // This check also keeps the padding length in build_army_with, an unsigned subtraction, from
    // wrapping.
    if (stacks.empty() || stacks.size() > MAX_SLOTS) {
        throw core::ValueError("army needs 1.." + std::to_string(MAX_SLOTS) + " stacks, got " +
                               std::to_string(stacks.size()));
    }
    return detail::build_army_with(stacks, creature_ids());
}

Bytes build_army(const std::vector<creature_data::GuardStack>& stacks) { return build_army(army_of(stacks)); }

Bytes build_compact_monster(std::int64_t row, std::int64_t col, const std::vector<ArmyStack>& stacks) {
    Bytes out;
    put::_put_i32(out, row);
    put::_put_i32(out, col);
    out += Bytes(4, '\0');
    out += build_army(stacks);
    out += Bytes(3, '\0');
    return out + COMPACT_SUFFIX;
}

Bytes build_compact_monster(std::int64_t row, std::int64_t col, const std::vector<creature_data::GuardStack>& stacks) {
    return build_compact_monster(row, col, army_of(stacks));
}

namespace detail {

std::unordered_map<std::string, std::int64_t> creature_ids_of(const core::Json& document) {
    std::unordered_map<std::string, std::int64_t> ids;
    if (!document.is_object()) throw core::ValueError("creatures.json is not a JSON object");
    auto list = document.find("creatures");
    // A document without "creatures" yields an empty table, so the lack shows up later as an
    // unknown creature.
    if (list == document.end()) return ids;
    if (!list->is_array()) throw core::ValueError("creatures.json: \"creatures\" is not a list");
    for (const auto& entry : *list) {
        if (!entry.is_object()) throw core::ValueError("creatures.json: a creature is not a JSON object");
        auto kw = entry.find("Keyword");
        auto id = entry.find("id");
        if (kw != entry.end() && !kw->is_string()) {
            throw core::ValueError("creatures.json: a \"Keyword\" is not a text: " + kw->dump());
        }
        const std::string key = creature_data::creature_key(kw == entry.end() ? "" : kw->get<std::string>());
        if (key.empty() || id == entry.end() || id->is_null()) continue;
        if (!id->is_number_integer()) {
            throw core::ValueError("creatures.json: the id of " + core::quote(key) + " is not a whole number: " +
                                   id->dump());
        }
        // When two entries share a key, the later one wins.
        ids[key] = id->get<std::int64_t>();
    }
    return ids;
}

Bytes build_army_with(const std::vector<ArmyStack>& stacks, const std::unordered_map<std::string, std::int64_t>& ids) {
    Bytes out = ARMY_HEADER;
    for (std::size_t k = 0; k < stacks.size(); ++k) {
        std::int64_t id = 0;
        if (const auto* name = std::get_if<std::string>(&stacks[k].creature)) {
            auto it = ids.find(creature_data::creature_key(*name));
            if (it == ids.end()) throw core::LookupError("unknown creature " + core::quote(*name));
            id = it->second;
        } else {
            // A numeric id is written as given, without a check against the table.
            id = std::get<std::int64_t>(stacks[k].creature);
        }
        // One zero byte separates stacks, and one FF byte fills each unused slot. For 2 stacks: 7
        // header + 2 * 8 + 1 separator + 5 filler = 29 bytes, which agrees with 13 + 8n.
        if (k > 0) out.push_back('\0');
        out += Bytes("\x01\x00", 2);
        put::_put_u16(out, id);
        put::_put_u32(out, stacks[k].count);
    }
    out += Bytes(MAX_SLOTS - stacks.size(), '\xFF');
    return out;
}

}  // namespace detail

}  // namespace brimsolt::placement::monster_army
