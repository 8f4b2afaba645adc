#include "mapfile/object_scanner.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::mapfile::object_scanner {

using h4c_stream::cp1251_decode_strict;
using h4c_stream::end_of_data_message;
using h4c_stream::EndOfDataError;

namespace {

void need(std::string_view d, std::size_t p, std::size_t n) {
    if (p > d.size() || d.size() - p < n) {
        throw EndOfDataError(end_of_data_message(n, p, p > d.size() ? 0 : d.size() - p));
    }
}

// The same numbers without the bounds check, for offsets known to lie inside d.
std::uint32_t at8(std::string_view d, std::size_t p) { return static_cast<unsigned char>(d[p]); }
std::uint32_t at16(std::string_view d, std::size_t p) { return at8(d, p) | (at8(d, p + 1) << 8); }
std::uint32_t at32(std::string_view d, std::size_t p) {
    return at16(d, p) | (at16(d, p + 2) << 16);
}

}  // namespace

std::uint32_t u8(std::string_view d, std::size_t p) {
    need(d, p, 1);
    return at8(d, p);
}

std::uint32_t u16(std::string_view d, std::size_t p) {
    need(d, p, 2);
    return at16(d, p);
}

std::uint32_t u32(std::string_view d, std::size_t p) {
    need(d, p, 4);
    return at32(d, p);
}

std::optional<std::pair<std::string, std::size_t>> try_lp_str(std::string_view d, std::size_t p) {
    if (p + 2 > d.size()) return std::nullopt;
    const std::size_t n = at16(d, p);
    if (n > 256 || p + 2 + n > d.size()) return std::nullopt;
    auto text = cp1251_decode_strict(d.substr(p + 2, n));
    if (!text) return std::nullopt;
    return std::make_pair(std::move(*text), 2 + n);
}

bool looks_like_header(std::string_view d, std::size_t p, std::uint32_t max_coord) {
    if (p > d.size() || d.size() - p < 16) return false;
    if (at32(d, p) > max_coord || at32(d, p + 4) > max_coord) return false;
    if (at32(d, p + 8) > 5 || at8(d, p + 12) > 1) return false;
    const std::uint32_t name_len = at16(d, p + 13);
    if (name_len == 0 || name_len > 128) return false;
    const std::uint32_t first = at8(d, p + 15);
    return first >= 32 && first <= 126;
}

std::optional<Base> parse_flag0_base(std::string_view d, std::size_t p) {
    Base b;
    auto name = try_lp_str(d, p);
    if (!name) return std::nullopt;
    b.name = std::move(name->first);
    p += name->second;
    if (p + 2 > d.size()) return std::nullopt;
    b.mbz = at16(d, p);
    p += 2;
    for (int i = 0; i < 3; ++i) {
        if (p + 2 > d.size()) return std::nullopt;
        b.ids.push_back(at16(d, p));
        p += 2;
        auto text = try_lp_str(d, p);
        if (!text) return std::nullopt;
        b.names.push_back(std::move(text->first));
        p += text->second;
    }
    if (p + 2 > d.size()) return std::nullopt;
    b.int_ver = at16(d, p);
    b.after_base_pos = p + 2;
    return b;
}

std::pair<std::vector<ScanEntry>, std::size_t> scan_objects(std::string_view d,
                                                            std::size_t start_pos,
                                                            std::size_t num_objects,
                                                            std::uint32_t map_max_coord) {
    std::vector<ScanEntry> entries;
    std::size_t p = start_pos;
    for (std::size_t idx = 0; idx < num_objects; ++idx) {
        if (p + 13 > d.size()) break;
        ScanEntry e;
        e.idx = idx;
        e.start = p;
        e.row = at32(d, p);
        e.col = at32(d, p + 4);
        e.lvl = at32(d, p + 8);
        e.flag = at8(d, p + 12);
        p += 13;
        if (e.flag == 1) {
            e.army = true;
            p = forward_scan_next_header(d, p, map_max_coord);
        } else if (auto base = parse_flag0_base(d, p)) {
            p = base->after_base_pos;
            if (base->int_ver != 0) {
                e.unknown_body = true;
                p = forward_scan_next_header(d, p, map_max_coord);
            }
            e.base = std::move(base);
        } else {
            e.error = "couldn't parse base";
            p = forward_scan_next_header(d, p, map_max_coord);
        }
        e.end = p;
        entries.push_back(std::move(e));
    }
    return {std::move(entries), p};
}

std::size_t forward_scan_next_header(std::string_view d, std::size_t start,
                                     std::uint32_t max_coord, std::size_t max_scan) {
    const std::size_t limit = d.size() >= 15 ? d.size() - 15 : 0;
    const std::size_t end = std::min(limit, start + max_scan);
    for (std::size_t p = start; p < end; ++p) {
        if (looks_like_header(d, p, max_coord)) return p;
    }
    return std::max(start, end);
}

}  // namespace brimsolt::mapfile::object_scanner

// ---- the sample-map object dump ----

namespace brimsolt::mapfile::object_scanner {

namespace {

constexpr std::size_t DUMP_COUNT_OFFSET = 460;
constexpr std::size_t DUMP_FIRST_RECORD = 464;
constexpr std::size_t ARMY_PEEK = 5;
constexpr std::size_t PEEK_BYTES = 48;

std::string pad_right(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string num(std::size_t v, std::size_t width) { return pad_left(std::to_string(v), width); }

// Rows of a table keyed by type name in order of first appearance, sorted by a count
// (largest first) with ties kept in that order.
template <class V, class Count>
std::vector<const std::pair<std::string, V>*> ranked(const std::vector<std::pair<std::string, V>>& rows, Count count) {
    std::vector<const std::pair<std::string, V>*> out;
    for (const auto& row : rows) out.push_back(&row);
    std::stable_sort(out.begin(), out.end(), [&](const auto* a, const auto* b) { return count(a->second) > count(b->second); });
    return out;
}

template <class V>
V& slot(std::vector<std::pair<std::string, V>>& rows, const std::string& key) {
    for (auto& row : rows)
        if (row.first == key) return row.second;
    rows.emplace_back(key, V{});
    return rows.back().second;
}

}  // namespace

std::string read_map_payload(const std::filesystem::path& path) {
    constexpr std::size_t HEADER_SIZE = 15;
    const std::string file = h4c_gzip::read_file_bytes(path);
    return h4c_gzip::gunzip(std::string_view(file).substr(std::min(file.size(), HEADER_SIZE)));
}

std::filesystem::path SAMPLE_MAP() {
    if (const char* env = std::getenv("BRIMSOLT_SAMPLE_MAP"); env && *env) return env;
    return core::program_dir() / "samples" / "sample.h4c";
}

void main(const std::filesystem::path& path, std::ostream& out) {
    const std::string payload = read_map_payload(path);
    const std::uint32_t num_objects = u32(payload, DUMP_COUNT_OFFSET);
    out << "num_objects = " << num_objects << "\n";
    const auto [records, end_pos] = scan_objects(payload, DUMP_FIRST_RECORD, num_objects);

    std::size_t decor = 0, army = 0, unknown = 0, errors = 0;
    for (const auto& r : records) {
        if (!r.unknown_body && !r.army && r.base && r.base->int_ver == 0) ++decor;
        army += r.army;
        unknown += r.unknown_body;
        errors += r.error.has_value();
    }
    out << "\nScanned " << records.size() << " objects. ends at byte " << end_pos << "\n"
        << "  decoratives (int_ver=0): " << decor << "\n"
        << "  army (flag=1):           " << army << "\n"
        << "  unknown body (int_ver>0):" << unknown << "\n"
        << "  parse errors:            " << errors << "\n";

    std::vector<std::pair<std::string, std::size_t>> histogram;
    std::vector<std::pair<std::string, std::vector<std::size_t>>> sizes;
    for (const auto& r : records) {
        if (r.army) continue;
        const bool named = r.base && !r.base->names.empty();
        ++slot(histogram, named ? r.base->names.front() : "?");
        if (named && r.base->int_ver != 0) slot(sizes, r.base->names.front()).push_back(r.end - r.start);
    }
    out << "\nType histogram (flag=0):\n";
    for (const auto* row : ranked(histogram, [](std::size_t n) { return n; }))
        out << "  " << pad_right(core::quote(row->first), 25) << " " << num(row->second, 4) << "\n";
    out << "\nNon-decorative object body sizes (start..end):\n";
    for (const auto* row : ranked(sizes, [](const std::vector<std::size_t>& v) { return v.size(); })) {
        std::vector<std::size_t> v = row->second;
        std::sort(v.begin(), v.end());
        out << "  " << pad_right(core::quote(row->first), 25) << " count=" << num(v.size(), 4) << "  min=" << num(v.front(), 5)
            << " med=" << num(v[v.size() / 2], 5) << " max=" << num(v.back(), 5) << "\n";
    }

    std::vector<const ScanEntry*> peek;
    for (const auto& r : records)
        if (r.army && peek.size() < ARMY_PEEK) peek.push_back(&r);
    out << "\nFirst " << peek.size() << " army objects:\n";
    static const char HEX[] = "0123456789abcdef";
    for (const ScanEntry* r : peek) {
        out << "  obj[" << r->idx << "] @ " << r->start << ": row=" << r->row << " col=" << r->col << " lvl=" << r->lvl
            << " size=" << (r->end - r->start) << "\n";
        std::string hex;
        const std::size_t stop = std::min(payload.size(), r->start + PEEK_BYTES);
        for (std::size_t p = r->start; p < stop; ++p) {
            if (!hex.empty()) hex += ' ';
            hex += HEX[static_cast<unsigned char>(payload[p]) >> 4];
            hex += HEX[static_cast<unsigned char>(payload[p]) & 15];
        }
        out << "    hex: " << hex << "\n";
    }
    if (!records.empty())
        out << "\nTotal object section size (estimate): " << (records.back().end - DUMP_FIRST_RECORD) << " bytes\n";
}

}  // namespace brimsolt::mapfile::object_scanner
