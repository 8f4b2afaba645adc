// Makes the seer's hut records "assets/quest_huts/<soil>.bin" from their readable description
// (data-src/quest_huts.json), one file per soil of the hut table, and checks each record;
// with --banks, the base records of the creature banks
// ("object_catalog/special/quests/banks/<Folder>.bin", from data-src/bank_huts.json), one
// file per bank kind.
//
//   make_quest_huts [--banks] <description.json> <output folder> [name ...]
//
// The names, when given, are the names the build expects files of; they must be those of the
// hut table (the bank table with --banks), in its order.
//
// The description holds "common", the members every hut shares, and "huts", one object per
// soil in ascending soil id (per bank kind in table order) whose members override the common
// ones. A hut's members:
//   "position": [row, col, level]  "flag": n          "object": text
//   "zero_word": n  "type": [id, name]  "subtype": [id, name]  "biome_id": n
//   "version": n    "texts": [4 texts]
//   "trigger", "requirement", "completion": script trees
//   "done_text", "empty_text": texts   "tail": hex bytes ("00 01 FF*3")
// A script tree node is {"cmd": name, "payload": parts, "children": [nodes]}; "payload" is a
// hex text or a list of hex texts and {"str": text} (a length-prefixed CP1251 string). A
// "seq" node gets its child count from its children and takes no payload. Any object may
// carry a "note", which is ignored.
//
// The checks: each tree scans to exactly its own bytes, the record parses into the fields it
// was built from and builds back byte for byte, its subtype reads back, and no place of its
// body looks like the head of another record, so the map reader finds where it ends. Exit
// code 0 on success, 1 when the description is refused or a check fails, 2 for usage errors.
#include <filesystem>
#include <iostream>
#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"
#include "data_source.hpp"
#include "mapfile/object_scanner.hpp"
#include "placement/quests/bank.hpp"
#include "placement/quests/quest.hpp"
#include "placement/quests/quest_scripts.hpp"

namespace {

namespace fs = std::filesystem;
namespace qs = brimsolt::placement::quests::quest_scripts;
namespace quest = brimsolt::placement::quests::quest;
using brimsolt::core::Json;
using brimsolt::core::ValueError;
using brimsolt::tools::hex;
using brimsolt::tools::member;
using Bytes = qs::Bytes;

Bytes u16(std::int64_t v) {
    if (v < 0 || v > 0xFFFF) throw ValueError("not a u16: " + std::to_string(v));
    return Bytes{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

Bytes u32(std::int64_t v) {
    if (v < 0 || v > 0xFFFFFFFFLL) throw ValueError("not a u32: " + std::to_string(v));
    return u16(v & 0xFFFF) + u16(v >> 16);
}

// One node and its subtree.
Bytes tree(const Json& node) {
    const std::string name = member(node, "cmd").get<std::string>();
    Bytes children;
    std::size_t count = 0;
    for (const auto& child : node.value("children", Json::array())) {
        children += tree(child);
        ++count;
    }
    if (name == "seq") {
        if (node.contains("payload")) throw ValueError("a \"seq\" node takes its payload from its children");
        return qs::cmd("seq", u16(static_cast<std::int64_t>(count))) + children;
    }
    Bytes payload;
    const Json parts = node.value("payload", Json::array());
    for (const auto& part : parts.is_array() ? parts : Json::array({parts})) {
        payload += part.is_string() ? hex(part.get<std::string>())
                                    : qs::write_str(qs::Text{member(part, "str").get<std::string>()});
    }
    return qs::cmd(name, payload) + children;
}

qs::HutFields fields(const Json& h) {
    qs::HutFields f;
    const Json& pos = member(h, "position");
    for (int i = 0; i < 3; ++i) f.head += u32(pos.at(i).get<std::int64_t>());
    const std::int64_t flag = member(h, "flag").get<std::int64_t>();
    if (flag < 0 || flag > 0xFF) throw ValueError("not a flag byte: " + std::to_string(flag));
    f.head.push_back(static_cast<char>(flag));
    f.head += qs::write_str(qs::Text{member(h, "object").get<std::string>()});
    f.head += u16(member(h, "zero_word").get<std::int64_t>());
    for (const char* key : {"type", "subtype"}) {
        const Json& pair = member(h, key);
        f.head += u16(pair.at(0).get<std::int64_t>()) + qs::write_str(qs::Text{pair.at(1).get<std::string>()});
    }
    f.head += u16(member(h, "biome_id").get<std::int64_t>()) + u16(0);  // a hut has no biome name
    f.version = member(h, "version").get<std::int64_t>();
    for (const auto& text : member(h, "texts")) f.texts.push_back(qs::encode(text.get<std::string>()));
    if (f.texts.size() != 4) throw ValueError("a hut has four texts, not " + std::to_string(f.texts.size()));
    f.trigger = tree(member(h, "trigger"));
    f.requirement = tree(member(h, "requirement"));
    f.done_text = qs::encode(member(h, "done_text").get<std::string>());
    f.completion = tree(member(h, "completion"));
    f.empty_text = qs::encode(member(h, "empty_text").get<std::string>());
    f.tail = hex(member(h, "tail").get<std::string>());
    return f;
}

void check(const Json& h, const qs::HutFields& f, const Bytes& record) {
    for (const Bytes* t : {&f.trigger, &f.requirement, &f.completion}) {
        if (qs::scan_scripts(*t, 0).first != t->size()) {
            throw ValueError("a script tree does not end at its last byte");
        }
    }
    if (qs::parse_hut(record) != f || qs::build_hut(qs::parse_hut(record)) != record) {
        throw ValueError("the record does not read back into its fields");
    }
    const std::string subtype = member(h, "subtype").at(1).get<std::string>();
    if (quest::detail::_subtype_of(record) != subtype) {
        throw ValueError("the subtype does not read back as \"" + subtype + "\"");
    }
    namespace os = brimsolt::mapfile::object_scanner;
    for (std::size_t p = f.head.size(); p < record.size(); ++p) {
        if (os::looks_like_header(record, p)) {
            throw ValueError("the body looks like a record head at byte " + std::to_string(p));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool banks = argc > 1 && std::string(argv[1]) == "--banks";
    if (banks) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::cerr << "usage: make_quest_huts [--banks] <description.json> <output folder> [name ...]\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path folder = argv[2];
    try {
        const Json src = brimsolt::data::rmg_data::read_json(input);
        const Json& common = member(src, "common");
        const Json& huts = member(src, "huts");
        std::vector<std::string> names;
        if (banks) {
            for (const auto& spec : brimsolt::placement::quests::bank::BANKS) names.emplace_back(spec.folder);
        } else {
            for (const auto& [soil_id, name] : quest::detail::SOIL_FOLDER_) names.emplace_back(name);
        }
        std::vector<std::string> given;
        for (const auto& [name, _] : huts.items()) given.push_back(name);
        if (given != names) {
            throw ValueError(banks ? "\"huts\" must name the bank records in the order of the bank table"
                                   : "\"huts\" must name the eight soils in ascending soil id");
        }
        if (argc > 3 && std::vector<std::string>(argv + 3, argv + argc) != names) {
            throw ValueError("the build expects other records than those of the table");
        }
        fs::create_directories(folder);
        for (const auto& [soil, own] : huts.items()) {
            Json h = common;
            for (const auto& [key, value] : own.items()) h[key] = value;
            Bytes record;
            try {
                const qs::HutFields f = fields(h);
                record = qs::build_hut(f);
                check(h, f, record);
            } catch (const std::exception& e) {
                throw ValueError(soil + ": " + e.what());
            }
            brimsolt::core::write_file_atomic(folder / (soil + ".bin"), record);
        }
        std::cout << "make_quest_huts: " << names.size() << (banks ? " bank records in " : " hut records in ")
                  << folder.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "make_quest_huts: " << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
