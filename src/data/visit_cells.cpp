/*
 * Loads the catalogue's visit cells once into a table and answers queries from it. A query tries
 * the recorded cells under several keys, then the rules for pickups, towns and random towns, and
 * throws when none applies. The public functions pass the shared table to their counterparts in
 * detail, which take the table as an argument and so work on any other table too. The keys that
 * build stores and those that recorded and lookup ask for must be formed alike, or a record is
 * kept but never found.
 */
#include "data/visit_cells.hpp"

#include <cmath>
#include <optional>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "domain/objects.hpp"

namespace brimsolt::data::visit_cells {

namespace fs = std::filesystem;
using detail::Measured;

// Only the left-facing gates stand here; get_visit_offset_in swaps row and column for a
// right-facing town, so {5, 2} becomes {2, 5}.
const core::OrderedMap<std::string, Offset> TOWN_GATES = {
    {"life", {5, 2}}, {"order", {5, 2}}, {"chaos", {5, 2}},
    {"death", {5, 2}}, {"might", {5, 2}}, {"nature", {5, 2}},
};

// Both facings are written out, so no swap is applied to these.
const core::OrderedMap<std::string, Offset> RANDOM_TOWN_GATES = {{"left", {5, 2}}, {"right", {2, 5}}};

namespace {

// A record's text field: missing, null, false or empty gives the empty text.
std::string text_field(const core::Json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end() || !core::truthy(*it)) return {};
    // A value that is not text is kept as its JSON text, so a subtype of 7 gives "7".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A key ending in a blank and a lower-case r (trailing white space aside) marks the
// right-facing variant of its object.
bool is_right_facing(const core::Json& record) {
    auto it = record.find("key");
    if (it == record.end() || !it->is_string()) return false;
    std::string key = it->get<std::string>();
    while (!key.empty() && (key.back() == ' ' || (key.back() >= '\t' && key.back() <= '\r'))) key.pop_back();
    // The blank is part of the match: "tower r" is right-facing, "tower" is not.
    return key.size() >= 2 && key.compare(key.size() - 2, 2, " r") == 0;
}

// Accepts 6 and 6.0 but refuses 6.5 and text. The bound of 1e9 keeps the cast of a real number
// inside the range of int, and type_name serves only the error message.
int whole_number(const core::Json& value, const std::string& type_name) {
    if (value.is_number_integer()) return value.get<int>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (d == std::floor(d) && std::fabs(d) < 1e9) return static_cast<int>(d);
    }
    throw core::ValueError("catalog_db.json: a visit cell of " + core::quote(type_name) +
                           " holds a value that is no whole number: " + value.dump());
}

// Turns [row, column] pairs into offsets and keeps their order, which matters because the first
// one becomes the primary visit cell. Elements after the second are ignored.
std::vector<Offset> record_offsets(const core::Json& cells, const std::string& type_name) {
    if (!cells.is_array()) {
        throw core::ValueError("catalog_db.json: the visit_offsets of " + core::quote(type_name) + " are not a list");
    }
    std::vector<Offset> offsets;
    for (const auto& cell : cells) {
        if (!cell.is_array() || cell.size() < 2) {
            throw core::ValueError("catalog_db.json: a visit cell of " + core::quote(type_name) +
                                   " is not a [row, column] list: " + cell.dump());
        }
        // The file counts the anchor as [1, 1], so one is taken off each part: [6, 3] becomes {5,
        // 2}.
        offsets.push_back({whole_number(cell[0], type_name) - 1, whole_number(cell[1], type_name) - 1});
    }
    return offsets;
}

// A catalogue without "objects" gives an empty table, while a wrongly shaped one throws, so that a
// damaged record is not passed over in silence.
Measured build(const core::Json& data) {
    if (!data.is_object()) throw core::ValueError("catalog_db.json: the top level is not an object");
    Measured table;
    auto objects = data.find("objects");
    if (objects == data.end()) return table;
    if (!objects->is_array()) throw core::ValueError("catalog_db.json: \"objects\" is not a list");
    for (const auto& record : *objects) {
        if (!record.is_object()) throw core::ValueError("catalog_db.json: an object record is not an object");
        auto cells = record.find("visit_offsets");
        // Records without visit cells get no entry. The queries rely on this: get_visit_offset_in
        // takes front() of whatever it finds, which needs a list that is not empty.
        if (cells == record.end() || !core::truthy(*cells)) continue;
        std::string type_name = text_field(record, "type");
        std::string subtype = text_field(record, "subtype");
        bool right = is_right_facing(record);
        std::string key_subtype = subtype;
        if (type_name == "town") {
            if (right) key_subtype += "|R";
        } else if (type_name == "random_town") {
            // The record's own subtype is dropped here; lookup reaches these entries through its
            // facing argument.
            key_subtype = right ? "right" : "left";
        }
        std::vector<Offset> offsets = record_offsets(*cells, type_name);
        // emplace leaves an existing entry alone, which is what makes the first record of a key
        // win.
        table.emplace(std::make_pair(type_name, key_subtype), std::move(offsets));
    }
    return table;
}

// The result points into the table, so it is valid only as long as the table lives; null means no
// such key.
const std::vector<Offset>* find(const Measured& table, std::string_view type_name, std::string_view subtype) {
    auto it = table.find({std::string(type_name), std::string(subtype)});
    return it == table.end() ? nullptr : &it->second;
}

// The first of (type, subtype), (type, faction), (type, facing) whose second part is not
// empty, then (type, ""), that the table holds.
const std::vector<Offset>* lookup(const Measured& table, std::string_view type_name, std::string_view subtype,
                                  std::string_view facing, std::string_view faction) {
    // The order runs from the most specific name to the least, so a subtype's own record beats one
    // for the whole faction.
    for (std::string_view second : {subtype, faction, facing}) {
        if (second.empty()) continue;
        if (const auto* found = find(table, type_name, second)) return found;
    }
    return find(table, type_name, "");
}

// The recorded offsets: the town's own entry first (right-facing key when facing right),
// then the entry named by the subtype.
const std::vector<Offset>* recorded(const Measured& table, std::string_view type_name, std::string_view subtype,
                                    std::string_view facing, std::string_view faction) {
    if (type_name == "town" && !faction.empty()) {
        // Must match the "|R" suffix that build appends: faction "life" facing right asks for
        // "life|R".
        std::string town_sub = std::string(faction) + (facing == "right" ? "|R" : "");
        if (const auto* found = lookup(table, type_name, town_sub, facing, faction)) return found;
    }
    return lookup(table, type_name, subtype, facing, faction);
}

}  // namespace

namespace detail {

// Only the reading stands inside the try block. A ValueError from build therefore reaches the
// caller, although the same type of error from reading yields an empty table.
Measured load_measured(const fs::path& path) {
    std::shared_ptr<const core::Json> data;
    try {
        data = data::rmg_data::read_json_shared(path);
    } catch (const core::FileNotFoundError&) {
        return {};
    } catch (const core::ValueError&) {
        return {};
    }
    return build(*data);
}

const Measured& measured() {
    // Built by the first call and shared by all later ones. If building throws, nothing is kept
    // and the next call tries again.
    static const Measured table = load_measured(core::program_dir() / "catalog_db.json");
    return table;
}

Offset get_visit_offset_in(const Measured& table, std::string_view type_name, std::string_view subtype,
                           std::string_view facing, std::string_view faction) {
    // Recorded cells come before the pickup rule, so a pickup with a record of its own is visited
    // there and not at its anchor.
    if (const auto* found = recorded(table, type_name, subtype, facing, faction)) return found->front();
    if (domain::objects::is_pickup(type_name)) return {0, 0};
    if (type_name == "town") {
        auto gate = TOWN_GATES.find(std::string(faction));
        // An unknown or empty faction falls through to the error at the end.
        if (gate != TOWN_GATES.end()) {
            Offset offset = gate->second;
            return facing == "right" ? Offset{offset.c, offset.r} : offset;
        }
    }
    if (type_name == "random_town") {
        auto gate = RANDOM_TOWN_GATES.find(std::string(facing));
        if (gate != RANDOM_TOWN_GATES.end()) return gate->second;
    }
    throw core::LookupError("no measured visit cell for " + std::string(type_name) + "|" + std::string(subtype) +
                            " \u2014 add visit_cell to its object_catalog record (the catalog is the only source; "
                            "the statistical fallback tables were removed 2026-08-29)");
}

std::vector<Offset> get_visit_offsets_in(const Measured& table, std::string_view type_name, std::string_view subtype,
                                         std::string_view facing, std::string_view faction) {
    if (const auto* found = recorded(table, type_name, subtype, facing, faction)) return *found;
    // Reached only without a record, so the call repeats the failed search and then gives the
    // built-in offset or throws.
    return {get_visit_offset_in(table, type_name, subtype, facing, faction)};
}

}  // namespace detail

// Only the side effect counts: the call forces the shared table to be built.
void init() { (void)detail::measured(); }

Offset get_visit_offset(std::string_view type_name, std::string_view subtype, std::string_view facing,
                        std::string_view faction) {
    return detail::get_visit_offset_in(detail::measured(), type_name, subtype, facing, faction);
}

std::vector<Offset> get_visit_offsets(std::string_view type_name, std::string_view subtype, std::string_view facing,
                                      std::string_view faction) {
    return detail::get_visit_offsets_in(detail::measured(), type_name, subtype, facing, faction);
}

}  // namespace brimsolt::data::visit_cells
