// What the lint takes from the data store, the template folder lister, the object type
// table, the reference catalogues and the ban tables. Every failure of these becomes a line
// of the report or a check that is skipped, never a failure of the lint.
#include <nlohmann/json.hpp>

#include "authoring/lint/checks.hpp"
#include "authoring/schema.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "mapfile/map_restrictions.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The system's own text of a read failure, without the file name the store appends.
std::string failure_text(const std::string& message, const std::string& path) {
    for (const std::string& p : {path, path + std::string(rmg_data::ENC_EXT)}) {
        const std::string suffix = ": " + core::quote(p);
        if (message.size() > suffix.size() && message.ends_with(suffix)) {
            return message.substr(0, message.size() - suffix.size());
        }
    }
    return message;
}

// Line and column (both from 1, the column in characters) of byte offset `pos` of `text`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < pos; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return {line, column};
}

// The reader's own description of a syntax error: its message less the kind and position.
std::string parse_description(const std::string& what) {
    const std::string marker = ": ";
    const auto at = what.find("parse error");
    const auto cut = at == std::string::npos ? std::string::npos : what.find(marker, at);
    std::string text = cut == std::string::npos ? what : what.substr(cut + marker.size());
    // A token cut in the middle of a character would leave broken UTF-8 in the line.
    while (!text.empty() && !core::is_valid_utf8(text)) text.pop_back();
    return text;
}

std::string syntax_error(const std::string& description, std::size_t line, std::size_t column) {
    return "not valid JSON \u2014 " + description + " at line " + std::to_string(line) + ", column " +
           std::to_string(column);
}

}  // namespace

std::optional<Json> _load(Report_& rep, const std::string& path, const std::string& where) {
    std::string bytes;
    try {
        bytes = rmg_data::read_bytes(path);
    } catch (const core::Error& e) {
        rep.error(where, "cannot be read \u2014 " + failure_text(e.what(), path));
        return std::nullopt;
    }
    if (!core::is_valid_utf8(bytes)) {
        rep.error(where, "cannot be read \u2014 the file is not UTF-8 text");
        return std::nullopt;
    }
    // The JSON reader would skip a byte-order mark silently; strict JSON does not allow one.
    if (bytes.starts_with(BOM)) {
        rep.error(where, syntax_error("syntax error while parsing value - unexpected byte-order mark (U+FEFF)", 1, 1));
        return std::nullopt;
    }
    try {
        return Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        // e.byte counts the bytes read, the failing one included.
        const auto [line, column] = line_and_column(bytes, e.byte == 0 ? 0 : e.byte - 1);
        rep.error(where, syntax_error(parse_description(e.what()), line, column));
        return std::nullopt;
    }
}

std::vector<std::string> _zone_files(const std::string& zone_dir) {
    return schema::detail::_json_paths(zone_dir);
}

std::optional<bool> known_object_type(std::string_view /*type*/) {
    return std::nullopt;
}

const NameLookup* NameCatalogues::for_tab(std::string_view tab) const {
    if (tab == "artifacts") return &artifacts;
    if (tab == "spells") return &spells;
    if (tab == "skills") return &skills;
    return nullptr;
}

std::optional<NameCatalogues> name_catalogues() {
    return std::nullopt;
}

std::optional<std::string> unknown_restriction_name(const Json& cfg) {
    try {
        mapfile::map_restrictions::resolve_bans(cfg);
    } catch (const core::LookupError& e) {
        return std::string(e.what());
    } catch (const std::exception&) {
        // Tables that cannot be read, or names that are not texts: nothing to say here.
    }
    return std::nullopt;
}

}  // namespace brimsolt::authoring::lint::detail
