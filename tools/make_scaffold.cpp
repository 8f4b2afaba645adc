// Makes the scaffold data file "assets/scaffold.bin" from its readable description
// (data-src/scaffold.json), and checks that the result is one the map settings can use.
//
//   make_scaffold <scaffold.json> <scaffold.bin>
//
// The description gives the file header, the scenario record, the events block (empty, or
// null for none) and the middle section as a list of parts, each one of:
//   {"bytes": "00 01 FF*3"}        opaque bytes in hex; "XX*n" repeats a byte n times
//   {"oracle_units": n}             n oracle units (00 00 00 FF FF)
//   {"player_info": [entries]}      one entry per scenario player, in slot order:
//                                   {"color": c, "has_max": 0|1, "max": "hex", "ai": 0..2}
//   {"restrictions": {...}}         a restriction block as the block writer writes it:
//                                   "banned_artifacts", "banned_skills", "banned_spells",
//                                   "placeable_artifacts" (bit lists), "carryover_in",
//                                   "carryover_out", "ai_props" (hex)
//   {"object_count": n}             the u32 object count that closes the section (last part)
// Any part may carry a "note", which is ignored.
//
// The checks: the file reads back into the described parts, the player-info block of the
// scenario's colours is found at exactly one place with an oracle run directly before it,
// and the restriction block is found where it was written. Exit code 0 on success, 1 when
// the description is refused or a check fails, 2 for usage errors.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/h4c_events.hpp"
#include "mapfile/h4c_scenario.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/map_restrictions.hpp"
#include "mapfile/map_settings.hpp"
#include "mapfile/scaffold.hpp"
#include "data_source.hpp"

namespace {

namespace fs = std::filesystem;
using brimsolt::core::Json;
using brimsolt::core::ValueError;
using brimsolt::mapfile::h4c_stream::Bytes;
namespace hs = brimsolt::mapfile::h4c_scenario;
namespace he = brimsolt::mapfile::h4c_events;
namespace mr = brimsolt::mapfile::map_restrictions;
namespace ms = brimsolt::mapfile::map_settings;
namespace sc = brimsolt::mapfile::scaffold;

using brimsolt::tools::hex;
using brimsolt::tools::member;

std::optional<hs::TextBlock> condition(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return hs::TextBlock{v.get<std::string>()};
}

hs::CinematicBlock cinematic(const Json& v) {
    hs::CinematicBlock c;
    if (v.is_null()) return c;
    c.present = true;
    c.text = v.value("text", "");
    c.picture = v.value("picture", "");
    c.audio = v.value("audio", "");
    return c;
}

hs::ScenarioMap scenario(const Json& j) {
    hs::ScenarioMap sm;
    sm.scenario_version = member(j, "scenario_version").get<std::int64_t>();
    sm.sub_version = j.value("sub_version", 0);
    sm.map_size = member(j, "map_size").get<std::int64_t>();
    sm.num_levels = member(j, "num_levels").get<std::int64_t>();
    sm.unknown_after_levels = j.value("unknown_after_levels", 0);
    for (const auto& p : member(j, "players")) {
        sm.players.push_back({member(p, "color").get<std::int64_t>(), p.value("human_capable", 0) != 0,
                              p.value("custom_alignments", 0) != 0, p.value("unknown_byte", 0),
                              p.value("alignments_mask", 0)});
    }
    sm.name = j.value("name", "");
    sm.difficulty = j.value("difficulty", 0);
    sm.description = j.value("description", "");
    for (const auto& t : j.value("teams", Json::array())) sm.teams.push_back({t.get<std::int64_t>()});
    sm.loss_condition = condition(j.value("loss_condition", Json()));
    sm.victory_condition = condition(j.value("victory_condition", Json()));
    sm.standard_victory_enabled = j.value("standard_victory_enabled", 1);
    sm.prologue = cinematic(j.value("prologue", Json()));
    sm.epilogue = cinematic(j.value("epilogue", Json()));
    sm.carryover_description = j.value("carryover_description", "");
    sm.intended_for_multiplayer = j.value("intended_for_multiplayer", 0);
    return sm;
}

mr::Bits bits(const Json& j, const char* key) {
    return j.contains(key) && !j[key].is_null() ? j[key].get<mr::Bits>() : mr::Bits();
}

// Where the parts of the middle section were put, for the checks.
struct Layout {
    std::optional<std::size_t> player_info_start;
    std::optional<std::size_t> restriction_start;
    std::optional<std::size_t> carryover_in;
    bool count_last = false;
};

Bytes middle(const Json& parts, const hs::ScenarioMap& sm, Layout& at) {
    Bytes out;
    for (const auto& part : parts) {
        if (at.count_last) throw ValueError("\"object_count\" must be the last part of the middle section");
        if (part.contains("bytes")) {
            out += hex(part["bytes"].get<std::string>());
        } else if (part.contains("oracle_units")) {
            for (int i = part["oracle_units"].get<int>(); i > 0; --i) out += ms::ORACLE_UNIT;
        } else if (part.contains("player_info")) {
            const Json& entries = part["player_info"];
            if (entries.size() != sm.players.size()) {
                throw ValueError("the player-info block needs one entry per scenario player");
            }
            at.player_info_start = out.size();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Json& e = entries[i];
                const int color = member(e, "color").get<int>();
                if (color != sm.players[i].color) {
                    throw ValueError("player-info entry " + std::to_string(i) + " is not of the slot's colour");
                }
                const int has_max = e.value("has_max", 0);
                const Bytes extra = hex(e.value("max", ""));
                if ((has_max == 1) != (extra.size() == 2) || (has_max != 0 && has_max != 1)) {
                    throw ValueError("player-info entry " + std::to_string(i) +
                                     ": \"max\" holds two bytes exactly when \"has_max\" is 1");
                }
                out.push_back(static_cast<char>(color));
                out.push_back(static_cast<char>(has_max));
                out += extra;
                out.push_back(static_cast<char>(e.value("ai", 0)));
            }
        } else if (part.contains("restrictions")) {
            const Json& r = part["restrictions"];
            mr::BlockOptions o;
            o.banned_art_bits = bits(r, "banned_artifacts");
            o.banned_skill_bits = bits(r, "banned_skills");
            o.banned_spell_bits = bits(r, "banned_spells");
            if (r.contains("placeable_artifacts")) o.placeable_art_bits = bits(r, "placeable_artifacts");
            if (r.contains("carryover_in")) o.carryover_in = hex(r["carryover_in"].get<std::string>());
            if (r.contains("carryover_out")) o.carryover_out = hex(r["carryover_out"].get<std::string>());
            if (r.contains("ai_props")) o.ai_props = hex(r["ai_props"].get<std::string>());
            if (o.carryover_in.size() != 31 || o.carryover_out.size() != 31 || o.ai_props.size() != 16) {
                throw ValueError("carry-over fields are 31 bytes and the AI properties 16");
            }
            const Bytes block = mr::serialize_block(o);
            at.restriction_start = out.size();
            at.carryover_in = out.size() + block.size() - 16 - 35 - 35;
            out += block;
        } else if (part.contains("object_count")) {
            brimsolt::mapfile::h4c_stream::detail::_put_u32(out, part["object_count"].get<std::int64_t>());
            at.count_last = true;
        } else {
            throw ValueError("unknown middle part: " + part.dump());
        }
    }
    if (!at.count_last) throw ValueError("the middle section must end with \"object_count\"");
    if (!at.player_info_start || !at.restriction_start) {
        throw ValueError("the middle section needs a player-info block and a restriction block");
    }
    return out;
}

void check(bool ok, const std::string& what) {
    if (!ok) throw ValueError("check failed: " + what);
}

Bytes compile(const Json& d) {
    const Json& h = member(d, "header");
    const Bytes header = hs::serialize_file_header(
        {member(h, "magic").get<std::string>(), member(h, "version").get<std::int64_t>(),
         h.value("campaign", false)});
    const hs::ScenarioMap sm = scenario(member(d, "scenario"));
    const Json& ev = member(d, "events");
    std::optional<he::EventsBlock> events;
    if (!ev.is_null()) {
        for (const char* list : {"timed", "triggered", "continuous", "placed"}) {
            check(member(ev, list).empty(), std::string("the scaffold's \"") + list + "\" events are empty");
        }
        events.emplace();
    }
    Layout at;
    const Bytes mid = middle(member(d, "middle"), sm, at);
    Bytes blob = header + hs::serialize_scenario_map(sm);
    if (events) blob += he::serialize_events(*events);
    blob += mid;

    // It must read back into the parts it was made of.
    const sc::detail::Parsed p = sc::detail::parse_blob(blob);
    check(p.file_header == header, "the header reads back");
    check(p.scenario == sm, "the scenario record reads back");
    check(p.events == events, "the events block reads back");
    check(p.middle == mid, "the middle section reads back");

    // Every search of the settings finds its block at exactly one place.
    std::vector<int> colors;
    for (const auto& slot : sm.players) colors.push_back(static_cast<int>(slot.color));
    const auto block = ms::detail::_find_player_info_block(mid, colors);
    check(block && block->start == *at.player_info_start,
          "the player-info block of the scenario's colours is found once, where it was put");
    check(block->start >= 5 && mid.compare(block->start - 5, 5, ms::ORACLE_UNIT) == 0,
          "an oracle run ends where the player-info block begins");
    const auto c = mr::detail::find_carryover_in(mid);
    check(c && *c == *at.carryover_in, "the carry-over tags are found where they were written");
    const auto s = mr::detail::restriction_block_start(mid, *c);
    check(s && *s == *at.restriction_start, "the restriction block is found where it was written");
    return blob;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_scaffold <scaffold.json> <scaffold.bin>\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path output = argv[2];
    try {
        const Bytes blob = compile(brimsolt::data::rmg_data::read_json(input));
        if (output.has_parent_path()) fs::create_directories(output.parent_path());
        brimsolt::core::write_file_atomic(output, blob);
        std::cout << "make_scaffold: " << output.string() << ", " << blob.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "make_scaffold: " << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
