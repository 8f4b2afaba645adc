#include "mapfile/object_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <queue>
#include <tuple>
#include <unordered_map>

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

RecordHeader record_header(std::string_view d, std::size_t p) {
    need(d, p, RECORD_HEADER_SIZE);
    return {at32(d, p), at32(d, p + 4), at32(d, p + 8), at8(d, p + 12)};
}

namespace {

// The byte count of the length-prefixed text at p that try_lp_str would read, or none.
std::optional<std::size_t> lp_str_size(std::string_view d, std::size_t p) {
    if (p + 2 > d.size()) return std::nullopt;
    const std::size_t n = at16(d, p);
    if (n > 256 || p + 2 + n > d.size()) return std::nullopt;
    if (d.substr(p + 2, n).find('\x98') != std::string_view::npos) return std::nullopt;
    return 2 + n;
}

// Where the base that parse_flag0_base reads at p ends, with its body version and whether
// it names a type; none where it would give none. Reads nothing into strings.
struct BaseExtent {
    std::size_t end = 0;
    std::uint32_t int_ver = 0;
    bool typed = false;
};

std::optional<BaseExtent> base_extent(std::string_view d, std::size_t p) {
    auto skip_text = [&]() {
        const auto n = lp_str_size(d, p);
        if (n) p += *n;
        return n;
    };
    auto skip_u16 = [&]() {
        if (p + 2 > d.size()) return false;
        p += 2;
        return true;
    };
    if (!skip_text() || !skip_u16()) return std::nullopt;
    BaseExtent b;
    for (int i = 0; i < 3; ++i) {
        if (!skip_u16()) return std::nullopt;
        const auto n = skip_text();
        if (!n) return std::nullopt;
        if (i == 0) b.typed = *n > 2;
    }
    if (p + 2 > d.size()) return std::nullopt;
    b.end = p + 2;
    b.int_ver = at16(d, p);
    return b;
}

// The army header of a compact guard, from the flag byte on.
constexpr std::string_view GUARD_ARMY_HEADER{"\x01\x09\x00\x06\x00\x00\x00", 7};
constexpr std::size_t GUARD_SLOTS = 7;

// What follows a compact guard's army: three zero bytes, then three blocks of 02 00 03 00
// "seq", 32 zero bytes and 7F 03 00 00, then 00 00 00 00 FF 00 00.
const std::string& guard_tail() {
    static const std::string tail = [] {
        std::string block("\x02\x00\x03\x00seq", 7);
        block += std::string(32, '\0');
        block += std::string("\x7F\x03\x00\x00", 4);
        return std::string(3, '\0') + block + block + block + std::string("\x00\x00\x00\x00\xFF\x00\x00", 7);
    }();
    return tail;
}

// Whether the record at p opens like a compact guard.
bool guard_opening(std::string_view d, std::size_t p) {
    return d.size() - p >= 12 + GUARD_ARMY_HEADER.size() && d.substr(p + 12, GUARD_ARMY_HEADER.size()) == GUARD_ARMY_HEADER;
}

std::optional<std::size_t> compact_guard_size(std::string_view d, std::size_t p) {
    if (!guard_opening(d, p)) return std::nullopt;
    std::size_t q = p + 12 + GUARD_ARMY_HEADER.size();
    std::size_t stacks = 0;
    while (stacks < GUARD_SLOTS) {
        if (stacks > 0) {
            // Between two stacks a 00 byte; the first FF is the first empty slot.
            if (q >= d.size() || at8(d, q) == 0xFF) break;
            if (at8(d, q) != 0x00) return std::nullopt;
            ++q;
        }
        // The stack marker 01 00, the creature (u16) and the count (u32).
        if (d.size() - q < 8 || at16(d, q) != 1) return std::nullopt;
        q += 8;
        ++stacks;
    }
    const std::size_t empty = GUARD_SLOTS - stacks;
    if (d.size() - q < empty + guard_tail().size()) return std::nullopt;
    for (std::size_t i = 0; i < empty; ++i)
        if (at8(d, q + i) != 0xFF) return std::nullopt;
    q += empty;
    if (d.substr(q, guard_tail().size()) != guard_tail()) return std::nullopt;
    return q + guard_tail().size() - p;
}

bool is_hero(std::string_view d, std::size_t p) {
    if (d.size() - p < HERO_RECORD_SIZE || at8(d, p + 12) != 1 || at16(d, p + 13) != 1) return false;
    for (std::size_t i = 16; i <= 20; ++i)
        if (at8(d, p + i) != 0) return false;
    return at16(d, p + 21) == 0xFFFF && at8(d, p + 24) == 0xFF;
}

// How the record at p ends (p + 13 within d): exactly at `at`, or at the next header
// searched for from `at` (an army of no known layout, a body of unstated length, a base that
// does not read).
struct Extent {
    std::size_t at = 0;
    bool searched = false;
    // A base that does not parse, or names no type (as every record of this program does):
    // what a header look-alike inside a body most often gives.
    bool unreadable = false;
};

Extent extent(std::string_view d, std::size_t p) {
    if (at8(d, p + 12) == 1) {
        if (const auto known = known_record(d, p)) return {p + known->size, false, false};
        // A compact guard cut short or broken does not read.
        return {p + 13, true, guard_opening(d, p)};
    }
    if (const auto base = base_extent(d, p + 13)) return {base->end, base->int_ver != 0, !base->typed};
    return {p + 13, true, true};
}

}  // namespace

std::optional<KnownRecord> known_record(std::string_view d, std::size_t p) {
    if (p > d.size() || d.size() - p < 16 || at8(d, p + 12) != 1) return std::nullopt;
    if (const auto size = compact_guard_size(d, p)) return KnownRecord{Layout::compact_guard, *size};
    if (is_hero(d, p)) return KnownRecord{Layout::hero, HERO_RECORD_SIZE};
    return std::nullopt;
}

std::optional<std::pair<std::string, std::size_t>> try_lp_str(std::string_view d, std::size_t p) {
    const auto n = lp_str_size(d, p);
    if (!n) return std::nullopt;
    auto text = cp1251_decode_strict(d.substr(p + 2, *n - 2));
    if (!text) return std::nullopt;
    return std::make_pair(std::move(*text), *n);
}

RecordEnd record_end(std::string_view d, std::size_t p, const HeaderIndex& index) {
    const Extent e = extent(d, p);
    return {e.searched ? index.next_header(e.at) : e.at, e.searched};
}

bool looks_like_header(std::string_view d, std::size_t p, std::uint32_t max_coord) {
    if (p > d.size() || d.size() - p < 16) return false;
    if (at32(d, p) > max_coord || at32(d, p + 4) > max_coord) return false;
    if (at32(d, p + 8) > 5 || at8(d, p + 12) > 1) return false;
    if (known_record(d, p)) return true;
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

namespace brimsolt::mapfile::object_scanner {

namespace {
constexpr std::size_t BLOCK_WORDS = 64;  // offsets are indexed 4096 at a time
}

HeaderIndex::HeaderIndex(std::string_view d, std::uint32_t max_coord)
    : d_(d), max_coord_(max_coord), limit_(d.size() >= 15 ? d.size() - 15 : 0) {
    const std::size_t words = (limit_ + 63) / 64;
    bits_.assign(words, 0);
    filled_.assign((words + BLOCK_WORDS - 1) / BLOCK_WORDS, false);
}

const std::uint64_t& HeaderIndex::word(std::size_t w) const {
    const std::size_t block = w / BLOCK_WORDS;
    if (!filled_[block]) {
        const std::size_t first = block * BLOCK_WORDS * 64;
        const std::size_t last = std::min(limit_, first + BLOCK_WORDS * 64);
        for (std::size_t p = first; p < last; ++p) {
            if (looks_like_header(d_, p, max_coord_)) bits_[p / 64] |= std::uint64_t{1} << (p % 64);
        }
        filled_[block] = true;
    }
    return bits_[w];
}

std::size_t HeaderIndex::next_header(std::size_t start, std::size_t max_scan) const {
    const std::size_t end = std::min(limit_, start + max_scan);
    for (std::size_t p = start; p < end;) {
        const std::uint64_t bits = word(p / 64) >> (p % 64);
        if (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(std::countr_zero(bits));
            return q < end ? q : end;
        }
        p = (p / 64 + 1) * 64;
    }
    return std::max(start, end);
}

// ---- splitting a list of a given number of records ----

namespace {

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// Records that do not read plus headers passed over, at most, in a split the search looks at.
constexpr std::uint32_t MAX_REPAIRS = 64;

// What a split costs: records that do not read, then headers passed over, then the earliest
// record that passed one over (sooner is better: a look-alike is passed over where it lies).
struct Cost {
    std::uint32_t unread = 0;
    std::uint32_t passed = 0;
    std::uint32_t first_pass = NONE;
    auto operator<=>(const Cost&) const = default;
};

// The headers that a last record of unstated length passes over when it runs from `from` up
// to the end (counted up to one more than MAX_REPAIRS), or none when a record of a known
// layout starts on the way.
std::optional<std::uint32_t> headers_to_end(const HeaderIndex& index, std::size_t from) {
    const std::string_view d = index.data();
    const std::size_t limit = d.size() >= 15 ? d.size() - 15 : 0;
    std::uint32_t passed = 0;
    for (std::size_t q = index.next_header(from, d.size()); q < limit; q = index.next_header(q + 1, d.size())) {
        if (known_record(d, q)) return std::nullopt;
        if (++passed > MAX_REPAIRS) break;
    }
    return passed;
}

// Whether the record at p (a header) reads.
bool reads(std::string_view d, std::size_t p) { return !extent(d, p).unreadable; }

// The forward search's walk: every record of unstated length ends at the first header behind
// it (with pass_unread, at the first whose record reads, and the walk stops at the first
// record that does not read); with to_end the last one runs up to the end. The ends go to
// `ends` when given.
struct Walk {
    std::size_t records = 0;
    Cost cost;
    bool complete = false;  // n records, ending at the end with to_end
};

Walk forward_walk(const HeaderIndex& index, std::size_t start, std::size_t n, bool to_end, bool pass_unread,
                  std::vector<std::size_t>* ends = nullptr) {
    const std::string_view d = index.data();
    const std::size_t limit = d.size() >= 15 ? d.size() - 15 : 0;
    Walk w;
    std::size_t p = start;
    for (std::size_t i = 0; i < n && p + 13 <= d.size(); ++i) {
        if (i > 0 && !looks_like_header(d, p, index.max_coord())) ++w.cost.unread;
        const Extent e = extent(d, p);
        w.cost.unread += e.unreadable;
        // The walk that passes over look-alikes counts only when every record reads.
        if (pass_unread && w.cost.unread > 0) break;
        std::size_t q = e.at;
        if (e.searched && to_end && i + 1 == n) {
            const auto passed = headers_to_end(index, q);
            if (!passed) break;
            w.cost.passed += *passed;
            if (*passed > 0) w.cost.first_pass = static_cast<std::uint32_t>(i);
            q = d.size();
        } else if (e.searched) {
            const std::size_t window_end = std::min(limit, q + DEFAULT_MAX_SCAN);
            q = index.next_header(q);
            while (pass_unread && q < window_end && !reads(d, q)) {
                ++w.cost.passed;
                if (w.cost.first_pass == NONE) w.cost.first_pass = static_cast<std::uint32_t>(i);
                q = index.next_header(q + 1, window_end - (q + 1));
            }
        }
        if (ends) ends->push_back(q);
        ++w.records;
        p = q;
    }
    w.complete = w.records == n && (!to_end || p == d.size());
    return w;
}

// The cheapest split within `cap` repairs, by a best-first search over (offset, records read).
// A record of unstated length offers the headers behind it one at a time, each one more
// passed over, up to the first record of a known layout. None when no split is found, or
// when more than `budget` states were reached first.
std::optional<std::vector<std::size_t>> search_split(const HeaderIndex& index, std::size_t start, std::size_t n,
                                                     bool to_end, std::uint32_t cap, std::size_t budget) {
    const std::string_view d = index.data();
    const std::size_t limit = d.size() >= 15 ? d.size() - 15 : 0;
    struct State {
        std::size_t pos;
        std::uint32_t parent;
    };
    // An edge into the record `idx` starting at `pos`; `header` counts the headers behind the
    // parent's record that this one is (from 0), NONE for an end the layout fixes.
    struct Entry {
        Cost cost;
        std::size_t pos;
        std::uint32_t idx;
        std::uint32_t parent;
        std::uint32_t header;
        std::size_t window_end;
        bool operator>(const Entry& o) const {
            return std::tie(cost, pos, idx, parent, header) > std::tie(o.cost, o.pos, o.idx, o.parent, o.header);
        }
    };
    std::vector<State> states;
    std::unordered_map<std::uint64_t, std::uint32_t> reached;  // (offset, index) -> state
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto push = [&](const Entry& e) {
        if (e.cost.unread + e.cost.passed <= cap) queue.push(e);
    };
    push({Cost{}, start, 0, NONE, NONE, 0});
    while (!queue.empty()) {
        const Entry e = queue.top();
        queue.pop();
        if (e.header != NONE && !known_record(d, e.pos)) {
            const std::size_t next = index.next_header(e.pos + 1, e.window_end - (e.pos + 1));
            if (next < e.window_end) {
                Entry f = e;
                f.pos = next;
                f.header += 1;
                f.cost.passed += 1;
                if (f.cost.first_pass == NONE) f.cost.first_pass = e.idx - 1;
                push(f);
            }
        }
        const std::uint64_t key = static_cast<std::uint64_t>(e.pos) * (n + 1) + e.idx;
        if (!reached.emplace(key, static_cast<std::uint32_t>(states.size())).second) continue;
        if (states.size() == budget) return std::nullopt;
        states.push_back({e.pos, e.parent});
        const auto self = static_cast<std::uint32_t>(states.size() - 1);
        if (e.idx == n) {
            if (to_end && e.pos != d.size()) continue;
            // The states from the last back to the first are the ends of the records.
            std::vector<std::size_t> ends(n);
            std::size_t i = n;
            for (std::uint32_t s = self; states[s].parent != NONE; s = states[s].parent) ends[--i] = states[s].pos;
            return ends;
        }
        if (e.pos + 13 > d.size()) continue;
        const Extent x = extent(d, e.pos);
        Cost c = e.cost;
        c.unread += x.unreadable;
        const std::uint32_t next_idx = e.idx + 1;
        const auto edge = [&](std::size_t q, Cost cost, std::uint32_t header, std::size_t window_end) {
            if (next_idx < n && !looks_like_header(d, q, index.max_coord())) ++cost.unread;
            push({cost, q, next_idx, self, header, window_end});
        };
        if (!x.searched) {
            edge(x.at, c, NONE, 0);
        } else if (to_end && next_idx == n) {
            if (const auto passed = headers_to_end(index, x.at)) {
                c.passed += *passed;
                if (*passed > 0 && c.first_pass == NONE) c.first_pass = e.idx;
                edge(d.size(), c, NONE, 0);
            }
        } else {
            const std::size_t window_end = std::min(limit, x.at + DEFAULT_MAX_SCAN);
            const std::size_t q = index.next_header(x.at);
            if (q < window_end) {
                edge(q, c, 0, window_end);
            } else {
                edge(q, c, NONE, 0);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::size_t>> split_records(const HeaderIndex& index, std::size_t start, std::size_t n,
                                                      bool to_end) {
    const std::string_view d = index.data();
    if (n == 0) return to_end && start != d.size() ? std::nullopt : std::optional(std::vector<std::size_t>{});
    // Every record takes at least its 13-byte header.
    if (start > d.size() || (d.size() - start) / 13 < n) return std::nullopt;
    const auto walk_ends = [&](bool pass_unread) {
        std::vector<std::size_t> ends;
        ends.reserve(n);
        forward_walk(index, start, n, to_end, pass_unread, &ends);
        return ends;
    };
    const Walk walk = forward_walk(index, start, n, to_end, false);
    if (walk.complete && walk.cost == Cost{}) return walk_ends(false);
    // A header look-alike inside a body most often starts a record that does not read.
    const Walk reading = forward_walk(index, start, n, to_end, true);
    if (reading.complete && reading.cost.unread == 0) return walk_ends(true);
    const std::uint32_t cap = walk.complete ? std::min(MAX_REPAIRS, walk.cost.unread + walk.cost.passed) : MAX_REPAIRS;
    if (auto found = search_split(index, start, n, to_end, cap, 8 * n + 65536)) return found;
    if (walk.complete) return walk_ends(false);
    return std::nullopt;
}

bool every_record_reads(std::string_view d, std::size_t start, const std::vector<std::size_t>& ends,
                        std::uint32_t max_coord) {
    std::size_t p = start;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (p + 13 > d.size() || (i > 0 && !looks_like_header(d, p, max_coord)) || extent(d, p).unreadable) return false;
        p = ends[i];
    }
    return true;
}

namespace {

ScanEntry entry_at(std::string_view d, std::size_t idx, std::size_t start, std::size_t end) {
    ScanEntry e;
    e.idx = idx;
    e.start = start;
    const RecordHeader head = record_header(d, start);
    e.row = head.row;
    e.col = head.col;
    e.lvl = head.level;
    e.flag = head.flag;
    if (e.flag == 1) {
        e.army = true;
        if (const auto known = known_record(d, start)) e.layout = known->layout;
    } else if (auto base = parse_flag0_base(d, start + 13)) {
        e.unknown_body = base->int_ver != 0;
        e.base = std::move(base);
    } else {
        e.error = "couldn't parse base";
    }
    e.end = end;
    return e;
}

}  // namespace

std::pair<std::vector<ScanEntry>, std::size_t> scan_objects(std::string_view d, std::size_t start_pos,
                                                            std::size_t num_objects, std::uint32_t map_max_coord) {
    if (num_objects == 0 || start_pos + 13 > d.size()) return {{}, start_pos};
    const HeaderIndex index(d, map_max_coord);
    std::vector<std::size_t> ends;
    if (auto split = split_records(index, start_pos, num_objects, false)) {
        ends = std::move(*split);
    } else {
        forward_walk(index, start_pos, num_objects, false, false, &ends);
    }
    std::vector<ScanEntry> entries;
    entries.reserve(ends.size());
    std::size_t p = start_pos;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        entries.push_back(entry_at(d, i, p, ends[i]));
        p = ends[i];
    }
    return {std::move(entries), p};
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
