// What the lint takes from the data store, the template folder lister, the object type
// table, the reference catalogues and the ban tables. Every failure of these becomes a line
// of the report or a check that is skipped, never a failure of the lint.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "authoring/lint/checks.hpp"
#include "authoring/schema.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "data/rmg_values.hpp"
#include "domain/limits.hpp"
#include "mapfile/map_restrictions.hpp"
#include "reference/reference.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The system's own text of a read failure, without the file name the store appends.
std::string failure_text(const std::string& message, const std::string& path) {
    for (const std::string& p : {path, path + std::string(data::rmg_data::ENC_EXT)}) {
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

// The reader's own description of a failure: its message less the kind and the position.
std::string parse_description(const std::string& what) {
    std::size_t cut = what.find("] ");
    cut = cut == std::string::npos ? 0 : cut + 2;
    if (what.compare(cut, 11, "parse error") == 0) {
        const auto colon = what.find(": ", cut);
        if (colon != std::string::npos) cut = colon + 2;
    }
    std::string text = what.substr(cut);
    // A token cut in the middle of a character would leave broken UTF-8 in the line.
    while (!text.empty() && !core::is_valid_utf8(text)) text.pop_back();
    return text;
}

// Byte offset of the first bracket that opens level MAX_JSON_DEPTH + 1, if any.
std::optional<std::size_t> too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                in_string = false;
            }
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > core::MAX_JSON_DEPTH) return i;
        } else if ((ch == ']' || ch == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// The program's depth-limited value builder, keeping the byte position of the first failure
// (syntax errors and numbers too large for a double alike), so that whichever of a syntax
// error and too deep a nesting comes first in the text is the one reported.
class Builder : public core::DepthLimitedBuilder {
public:
    using core::DepthLimitedBuilder::DepthLimitedBuilder;

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& /*last_token*/, const Exception& ex) {
        error_byte = position;
        throw ex;
    }

    std::size_t error_byte = 0;  // bytes read, the failing one included
};

std::string syntax_error(const std::string& description, std::size_t line, std::size_t column) {
    return "not valid JSON \u2014 " + description + " at line " + std::to_string(line) + ", column " +
           std::to_string(column);
}

bool blank_byte(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// A word on the likely cause of a syntax error at byte `at`, where the text shows it plainly.
std::string likely_cause(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("//") || rest.starts_with("/*"))
        return " \u2014 a comment: JSON has none (a note may go in a key beginning with \"_\")";
    if (rest.front() == '}' || rest.front() == ']') {
        std::size_t k = at;
        while (k > 0 && blank_byte(text[k - 1])) --k;
        if (k > 0 && text[k - 1] == ',')
            return " \u2014 a comma after the last entry: JSON allows none before \"" + std::string(1, rest.front()) +
                   "\"";
    }
    if (rest.front() == '\'') return " \u2014 a text in single quotes: JSON takes double quotes";
    return {};
}

// A scanner over valid JSON text that finds where the value at a path begins.
class PlaceScan {
public:
    explicit PlaceScan(std::string_view text) : t_(text) {}

    std::optional<std::size_t> find(const std::vector<PathStep>& path) {
        skip_blank();
        for (const PathStep& step : path) {
            if (i_ >= t_.size()) return std::nullopt;
            if (const auto* key = std::get_if<std::string>(&step)) {
                if (t_[i_] != '{' || !enter_member(*key)) return std::nullopt;
            } else if (t_[i_] != '[' || !enter_element(std::get<std::size_t>(step))) {
                return std::nullopt;
            }
        }
        return i_;
    }

private:
    void skip_blank() {
        while (i_ < t_.size() && blank_byte(t_[i_])) ++i_;
    }
    // The text token at i_ (decoded), i_ moved past it.
    std::string text_token() {
        const std::size_t from = i_;
        for (++i_; i_ < t_.size() && t_[i_] != '"'; ++i_)
            if (t_[i_] == '\\') ++i_;
        ++i_;
        const std::string_view raw = t_.substr(from, i_ - from);
        if (raw.find('\\') == std::string_view::npos) return std::string(raw.substr(1, raw.size() - 2));
        try {
            return Json::parse(raw).get<std::string>();
        } catch (const std::exception&) {
            return {};
        }
    }
    void skip_value() {
        skip_blank();
        if (i_ >= t_.size()) return;
        if (t_[i_] == '"') {
            text_token();
            return;
        }
        if (t_[i_] != '{' && t_[i_] != '[') {
            while (i_ < t_.size() && !blank_byte(t_[i_]) && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']') ++i_;
            return;
        }
        std::size_t depth = 0;
        do {
            if (t_[i_] == '"') {
                text_token();
                continue;
            }
            if (t_[i_] == '{' || t_[i_] == '[') ++depth;
            if (t_[i_] == '}' || t_[i_] == ']') --depth;
            ++i_;
        } while (depth > 0 && i_ < t_.size());
    }
    // From the "{" at i_ to the value of member `key`.
    bool enter_member(const std::string& key) {
        ++i_;
        for (;;) {
            skip_blank();
            if (i_ >= t_.size() || t_[i_] != '"') return false;
            const std::string name = text_token();
            skip_blank();
            ++i_;  // the colon
            skip_blank();
            if (name == key) return true;
            skip_value();
            skip_blank();
            if (i_ >= t_.size() || t_[i_] != ',') return false;
            ++i_;
        }
    }
    // From the "[" at i_ to element `index`.
    bool enter_element(std::size_t index) {
        ++i_;
        for (std::size_t k = 0;; ++k) {
            skip_blank();
            if (i_ >= t_.size() || t_[i_] == ']') return false;
            if (k == index) return true;
            skip_value();
            skip_blank();
            if (i_ >= t_.size() || t_[i_] != ',') return false;
            ++i_;
        }
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<Json> _load(Report_& rep, const std::string& path, const std::string& where) {
    // A pipe or a device would stall the read, a huge file fill the memory: refused unread.
    if (const auto why = data::rmg_data::unreadable_reason(path, domain::limits::MAX_TEMPLATE_FILE_BYTES)) {
        rep.error(where, "cannot be read \u2014 " + *why);
        return std::nullopt;
    }
    std::string bytes;
    try {
        bytes = data::rmg_data::read_bytes(path);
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
    // The program's own reader takes every valid text in time linear in its length; the
    // library's reader, slower on objects with many members, is left the texts it refuses,
    // for the position of their fault.
    if (std::optional<Json> direct = core::detail::parse_json_direct(bytes)) {
        rep.keep_text(where, std::move(bytes));
        return std::move(*direct);
    }
    Json result;
    Builder builder(result);
    try {
        Json::sax_parse(bytes, &builder);
        rep.keep_text(where, std::move(bytes));
        return result;
    } catch (const Json::exception& e) {
        const std::size_t at = builder.error_byte == 0 ? 0 : builder.error_byte - 1;
        const auto [line, column] = line_and_column(bytes, at);
        rep.error(where, syntax_error(parse_description(e.what()), line, column) + likely_cause(bytes, at));
        return std::nullopt;
    } catch (const core::JsonTooDeep& e) {
        // Everything before the refused bracket was valid, so the scan finds that bracket.
        const auto [line, column] = line_and_column(bytes, too_deep(bytes).value_or(0));
        rep.error(where, syntax_error(e.what(), line, column));
        return std::nullopt;
    }
}

std::optional<std::pair<std::size_t, std::size_t>> value_place(std::string_view text, const std::vector<PathStep>& path) {
    const auto at = PlaceScan(text).find(path);
    if (!at) return std::nullopt;
    return line_and_column(text, *at);
}

std::string Report_::place(const std::string& file, const std::vector<PathStep>& path) const {
    const auto it = texts_.find(file);
    if (it == texts_.end()) return {};
    const auto at = value_place(it->second, path);
    if (!at) return {};
    return " (line " + std::to_string(at->first) + ", column " + std::to_string(at->second) + ")";
}

std::vector<std::string> _zone_files(const std::string& zone_dir) {
    return schema::detail::_json_paths(zone_dir);
}

std::vector<std::string> _skipped_zone_files(const std::string& zone_dir) {
    return schema::detail::_unlisted_twins(zone_dir);
}

std::optional<bool> known_object_type(std::string_view type) {
    return data::rmg_values::OBJECT_CATEGORY.contains(std::string(type));
}

std::vector<std::string> nearest_object_types(std::string_view type, std::size_t count) {
    // Edit distance by one row of the table, letter case ignored.
    const auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
    const auto distance = [&](std::string_view a, std::string_view b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diag = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
                diag = up;
            }
        }
        return row[b.size()];
    };
    // A name of a template is short; a long one is cut so the table stays linear in the file.
    const std::string_view probe = type.substr(0, 64);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const auto& [name, category] : data::rmg_values::OBJECT_CATEGORY) scored.emplace_back(distance(probe, name), name);
    std::sort(scored.begin(), scored.end());
    // Only names within a few letters of the text count as near: one, and one more for
    // every four letters.
    const std::size_t most = 1 + probe.size() / 4;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && out.size() < count && scored[i].first <= most; ++i)
        out.push_back(scored[i].second);
    return out;
}

const NameLookup* NameCatalogues::for_tab(std::string_view tab) const {
    if (tab == "artifacts") return &artifacts;
    if (tab == "spells") return &spells;
    if (tab == "skills") return &skills;
    return nullptr;
}

namespace {

std::optional<NameCatalogues>& catalogues_for_tests() {
    static std::optional<NameCatalogues> catalogues;
    return catalogues;
}

NameLookup lookup(const reference::base::ReferenceCatalog& catalogue) {
    return [&catalogue](const std::string& name) {
        try {
            return catalogue.bit(name).has_value();
        } catch (const std::exception&) {
            return false;  // a row whose bit is not a whole number gives no bit
        }
    };
}

}  // namespace

void set_name_catalogues_for_tests(std::optional<NameCatalogues> catalogues) {
    catalogues_for_tests() = std::move(catalogues);
}

std::optional<NameCatalogues> name_catalogues() {
    if (catalogues_for_tests()) return catalogues_for_tests();
    try {
        return NameCatalogues{lookup(reference::ARTIFACTS()), lookup(reference::SPELLS()), lookup(reference::SKILLS())};
    } catch (const std::exception&) {
        return std::nullopt;  // a table that cannot be read: the names go unchecked
    }
}

std::optional<std::string> unknown_restriction_name(const Json& cfg) {
    const auto unknown = [](const Json& config) -> std::optional<std::string> {
        try {
            mapfile::map_restrictions::resolve_bans(config);
        } catch (const core::LookupError& e) {
            return std::string(e.what());
        } catch (const std::exception&) {
            // Tables that cannot be read, or names that are not texts: nothing to say here.
        }
        return std::nullopt;
    };
    const std::optional<std::string> found = unknown(cfg);
    if (!found) return std::nullopt;
    // The first name refused on its own, as the file spells it (the tables read it in lower case).
    for (const char* key : {"ban_artifacts", "ban_skills", "ban_spells"}) {
        const Json* names = member(cfg, key);
        if (!names || !names->is_array()) continue;
        for (const Json& name : *names)
            if (unknown(Json{{key, Json::array({name})}})) return quoted(name);
    }
    return found;
}

}  // namespace brimsolt::authoring::lint::detail
