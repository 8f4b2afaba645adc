// Makes the record pack "assets/object_lib.pack" and the hero template
// "assets/hero/hero_player1.bin" from their readable source (data-src/object_lib.json).
//
//   make_object_lib <object_lib.json> <object_lib.pack> <hero_player1.bin>
//
// The source is an object with "records" (one object a library record) and "hero" (the hero
// template). A record gives the pack keys "type", "subtype", "biome", "name", "path" and
// "size", the record head's ids ("ids": [type id, subtype id, biome id]) and "int_ver", and
// its body as a list of pieces, each one of:
//   {"hex": "02 00 06"}                      bytes in hex (blanks ignored)
//   {"zeros": n}                             n zero bytes
//   {"u8": v}, {"u16": v}, {"u32": v}        little-endian numbers
//   {"text": "..."}                          a u16 byte count and the text in CP1251
//   {"owner_block": {"owner": o, "text": "...", "garrison": 0|1, "mask": "hex"|null}}
//                                            a town's owner block: 0F 08 00, the owner, the
//                                            text, the garrison flag, then 01 and the 12-byte
//                                            building mask, or 00 00 without a mask
//   {"rt_owner": o}                          a random town's owner link "none": 04 00 "none"
//                                            08 00, the owner and 00
// Any piece may carry a "note", which is ignored. A record may give "head_subtype_hex", the
// raw bytes of the subtype text of its head when they are not its pack subtype (a scroll
// keeps its spell there). The hero gives "bytes", a list of pieces, and "size".
//
// The checks: every record's bytes are exactly "size" long and read back as a record whose
// names are the ones given; the hero template is exactly its size and at least 26 bytes.
// Exit code 0 on success, 1 when the source is refused, 2 for usage errors.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "mapfile/blob_format_re.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/template_lib.hpp"

namespace {

namespace fs = std::filesystem;
using brimsolt::core::Json;
using brimsolt::core::ValueError;
using Bytes = std::string;
namespace tl = brimsolt::mapfile::template_lib;
namespace bf = brimsolt::mapfile::blob_format_re;

Bytes hex_bytes(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char ch : hex)
        if (!std::isspace(static_cast<unsigned char>(ch))) digits += ch;
    if (digits.size() % 2) throw ValueError("odd number of hex digits in " + hex);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[i])) || !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
            throw ValueError("not hex: " + hex);
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

void put_le(Bytes& out, std::uint64_t v, int width, std::uint64_t max) {
    if (v > max) throw ValueError("value " + std::to_string(v) + " does not fit " + std::to_string(width) + " bytes");
    for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

Bytes text_bytes(const std::string& text) {
    const Bytes encoded = brimsolt::mapfile::h4c_stream::cp1251_encode(text);
    if (brimsolt::mapfile::h4c_stream::cp1251_decode(encoded) != text) throw ValueError("text outside cp1251: " + text);
    Bytes out;
    put_le(out, encoded.size(), 2, 0xFFFF);
    return out + encoded;
}

std::uint64_t number(const Json& v, const char* what) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        throw ValueError(std::string(what) + " is not a whole number >= 0: " + v.dump());
    return v.get<std::uint64_t>();
}

Bytes pieces(const Json& list) {
    if (!list.is_array()) throw ValueError("a body is not a list of pieces");
    Bytes out;
    for (const Json& p : list) {
        if (p.contains("hex")) {
            out += hex_bytes(p["hex"].get<std::string>());
        } else if (p.contains("zeros")) {
            out += Bytes(number(p["zeros"], "zeros"), '\0');
        } else if (p.contains("u8")) {
            put_le(out, number(p["u8"], "u8"), 1, 0xFF);
        } else if (p.contains("u16")) {
            put_le(out, number(p["u16"], "u16"), 2, 0xFFFF);
        } else if (p.contains("u32")) {
            put_le(out, number(p["u32"], "u32"), 4, 0xFFFFFFFF);
        } else if (p.contains("text")) {
            out += text_bytes(p["text"].get<std::string>());
        } else if (p.contains("owner_block")) {
            const Json& b = p["owner_block"];
            out += tl::OWNER_SIG;
            put_le(out, number(b.at("owner"), "owner"), 1, 0xFF);
            out += text_bytes(b.at("text").get<std::string>());
            put_le(out, number(b.at("garrison"), "garrison"), 1, 0xFF);
            if (b.contains("mask") && !b["mask"].is_null()) {
                const Bytes mask = hex_bytes(b["mask"].get<std::string>());
                if (mask.size() != 12) throw ValueError("a building mask is 12 bytes");
                out += '\x01' + mask;
            } else {
                out += Bytes(2, '\0');
            }
        } else if (p.contains("rt_owner")) {
            out += Bytes("\x04\x00none\x08\x00", 8);
            put_le(out, number(p["rt_owner"], "rt_owner"), 1, 0xFF);
            out += '\0';
        } else {
            throw ValueError("unknown body piece " + p.dump());
        }
    }
    return out;
}

Bytes record_bytes(const Json& r) {
    const Json& ids = r.at("ids");
    if (!ids.is_array() || ids.size() != 3) throw ValueError("ids must be [type id, subtype id, biome id]");
    Bytes out(12, '\0');
    out += '\0';  // flag: a plain record
    out += text_bytes(r.at("name").get<std::string>());
    put_le(out, 0, 2, 0);
    put_le(out, number(ids[0], "type id"), 2, 0xFFFF);
    out += text_bytes(r.at("type").get<std::string>());
    put_le(out, number(ids[1], "subtype id"), 2, 0xFFFF);
    if (r.contains("head_subtype_hex")) {
        const Bytes raw = hex_bytes(r["head_subtype_hex"].get<std::string>());
        put_le(out, raw.size(), 2, 0xFFFF);
        out += raw;
    } else {
        out += text_bytes(r.at("subtype").get<std::string>());
    }
    put_le(out, number(ids[2], "biome id"), 2, 0xFFFF);
    out += text_bytes(r.at("biome").get<std::string>());
    put_le(out, number(r.at("int_ver"), "int_ver"), 2, 0xFFFF);
    out += pieces(r.value("body", Json::array()));
    return out;
}

void check_record(const Json& r, const Bytes& blob) {
    const std::string where = r.at("path").get<std::string>();
    if (blob.size() != number(r.at("size"), "size"))
        throw ValueError(where + ": the record is " + std::to_string(blob.size()) + " bytes, its size says " + r["size"].dump());
    const auto back = bf::parse_blob(blob);
    if (!back) throw ValueError(where + ": the record does not read back");
    if (back->type != r["type"] || back->name != r["name"] || back->biome != r["biome"] ||
        (!r.contains("head_subtype_hex") && back->subtype != r["subtype"]))
        throw ValueError(where + ": the record reads back with other names");
}

Bytes read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw brimsolt::core::IoError("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_object_lib <object_lib.json> <object_lib.pack> <hero_player1.bin>\n";
        return 2;
    }
    try {
        const Json source = Json::parse(read_text(argv[1]));
        Json pack = Json::array();
        for (const Json& r : source.at("records")) {
            const Bytes blob = record_bytes(r);
            check_record(r, blob);
            pack.push_back(Json{{"type", r["type"]},
                                {"subtype", r["subtype"]},
                                {"biome", r["biome"]},
                                {"name", r["name"]},
                                {"path", r["path"]},
                                {"size", r["size"]},
                                {"blob_b64", tl::detail::b64encode(blob)}});
        }
        const Json& hero = source.at("hero");
        const Bytes hero_bytes = pieces(hero.at("bytes"));
        if (hero_bytes.size() != number(hero.at("size"), "hero size") || hero_bytes.size() < 26)
            throw ValueError("the hero template is " + std::to_string(hero_bytes.size()) + " bytes");
        for (const char* out : {argv[2], argv[3]})
            if (const fs::path dir = fs::path(out).parent_path(); !dir.empty()) fs::create_directories(dir);
        brimsolt::core::write_file_atomic(argv[2], tl::detail::make_pack(pack));
        brimsolt::core::write_file_atomic(argv[3], hero_bytes);
    } catch (const std::exception& e) {
        std::cerr << "make_object_lib: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
