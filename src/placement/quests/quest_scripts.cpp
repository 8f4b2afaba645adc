/*
 * Converts script trees and seer-hut records between flat bytes and their parts, holding no state
 * between calls. Reading works by offset: a reader takes where to start and hands back where it
 * ended, and the caller feeds that into the next read, so steps cannot be reordered. Numbers and
 * length-prefixed strings are read through one bounds check, and numbers are written through one
 * range check. Node builders go through `cmd` and yield bytes that a caller concatenates parent
 * first. `parse_hut` relies on `scan_scripts` to find where each tree stops, and `build_hut`
 * writes the same fields back in the same order.
 */
#include "placement/quests/quest_scripts.hpp"

#include <algorithm>
#include <tuple>

#include "core/text.hpp"
#include "mapfile/h4c_stream.hpp"

namespace brimsolt::placement::quests::quest_scripts {

namespace {

namespace hs = mapfile::h4c_stream;

constexpr std::int64_t U16_MAX = 0xFFFF;
constexpr std::int64_t U32_MAX = 0xFFFFFFFF;

// The n bytes at o, or a read error when fewer are left.
std::string_view bytes_at(std::string_view b, std::size_t o, std::size_t n) {
    // The offset is tested first so that `b.size() - o` cannot wrap below zero. Comparing `n` with
    // the remainder also avoids computing `o + n`, which could overflow.
    if (o > b.size() || n > b.size() - o) {
        throw hs::EndOfDataError(hs::end_of_data_message(n, o, o > b.size() ? 0 : b.size() - o));
    }
    return b.substr(o, n);
}

std::size_t u16_at(std::string_view b, std::size_t o) {
    const std::string_view v = bytes_at(b, o, 2);
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended where char
    // is signed. Bytes 34 12 give 0x1234.
    return static_cast<unsigned char>(v[0]) | static_cast<std::size_t>(static_cast<unsigned char>(v[1])) << 8;
}

void put_number(Bytes& out, std::int64_t v, std::int64_t most, int width, std::string_view what) {
    // The check comes before the first push, so a refused number leaves `out` as it was. An
    // accepted one goes out low byte first: 300 with width 2 becomes 2C 01.
    if (v < 0 || v > most) {
        throw core::ValueError(std::string(what) + " out of range: " + std::to_string(v) + " (0 to " +
                               std::to_string(most) + ")");
    }
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_u16(Bytes& out, std::int64_t v, std::string_view what) { put_number(out, v, U16_MAX, 2, what); }
void put_u32(Bytes& out, std::int64_t v, std::string_view what) { put_number(out, v, U32_MAX, 4, what); }

template <class Table>
const NamedCount* find_named(const Table& table, std::string_view name) {
    auto it = std::find_if(table.begin(), table.end(), [&](const NamedCount& e) { return e.name == name; });
    return it == table.end() ? nullptr : &*it;
}

template <class Table>
bool contains(const Table& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

std::string decode_name(std::string_view raw, std::size_t at) {
    auto name = hs::cp1251_decode_strict(raw);
    if (!name) {
        throw core::FormatError("script command name at offset " + std::to_string(at) +
                                " holds a byte that cp1251 does not define");
    }
    return *name;
}

// The "artifact id" payload shared by "rem_artifact" and "give_artifact".
Bytes artifact_move(std::string_view name, std::int64_t artifact_id) {
    // The length is spelled out because the literal holds a zero byte, at which a plain C string
    // would end. Three bytes and the u16 id make the 5 that `LEAF` lists for both commands.
    Bytes payload("\x01\x01\x00", 3);
    put_u16(payload, artifact_id, "artifact id");
    return cmd(name, payload);
}

}  // namespace

// --- Reading ---------------------------------------------------------------------------------

std::pair<Bytes, std::size_t> read_str(std::string_view b, std::size_t o) {
    const std::size_t n = u16_at(b, o);
    return {Bytes(bytes_at(b, o + 2, n)), o + 2 + n};
}

namespace detail {

std::pair<std::string, std::size_t> _peek_name(std::string_view b, std::size_t o) {
    const std::size_t n = u16_at(b, o);
    // The count is of the raw bytes, not of the decoded name, whose UTF-8 form can be longer.
    // Callers must step over the name with this count.
    return {decode_name(bytes_at(b, o + 2, n), o), n};
}

std::optional<std::size_t> _read_leaf(std::string_view b, std::size_t o, std::string_view name) {
    std::size_t end;
    if (const NamedCount* leaf = find_named(LEAF, name)) {
        end = o + static_cast<std::size_t>(leaf->count);
    } else if (contains(STR_LEAF, name)) {
        end = o + 2 + u16_at(b, o);
    } else if (contains(TEXT_LEAF, name)) {
        // Length word, string and two closing bytes: a 5-byte message takes 2 + 5 + 2 = 9 bytes.
        end = o + 2 + u16_at(b, o) + 2;
    } else if (contains(BYTE_STR_LEAF, name)) {
        end = o + 1 + 2 + u16_at(b, o + 1);
    } else {
        // An unknown name is no error here, since `scan_scripts` uses the empty result both to end
        // a combat node's leaves and to report an unknown command.
        return std::nullopt;
    }
    bytes_at(b, o, end - o);  // a payload cut off by the end of the bytes is a read error
    return end;
}

}  // namespace detail

std::pair<std::size_t, Bytes> scan_scripts(std::string_view b, std::size_t o) {
    const std::size_t start = o;
    // A counter replaces recursion, so deep nesting costs no call stack. Each node adds its
    // children and then takes itself off: for "not" over "true" the count goes 1, 2, 1, 0, and the
    // walk stops right behind the tree.
    std::uint64_t pending = 1;  // nodes still to be read
    while (pending > 0) {
        const std::size_t node = o;
        const auto [name, n] = detail::_peek_name(b, o);
        o += 2 + n;
        if (name == "ask") {
            const std::size_t q = u16_at(b, o);
            bytes_at(b, o + 2, q);
            o += 2 + q;
            pending += 2;
        } else if (name == "combat") {
            const std::size_t ff = b.find('\xFF', o);
            if (ff == std::string_view::npos) {
                throw core::FormatError("combat node at offset " + std::to_string(node) +
                                        " has no end byte FF in its stack data");
            }
            o = ff + 1;
            // Leaves that follow the stack data belong to the combat node; the first node that
            // is no leaf is its one child.
            for (;;) {
                auto [next, len] = detail::_peek_name(b, o);
                std::optional<std::size_t> after;
                if (next != "ask" && next != "combat" && !find_named(BRANCH, next)) {
                    after = detail::_read_leaf(b, o + 2 + len, next);
                }
                if (!after) {
                    // `o` still points at this node's name, so the outer loop reads it again as an
                    // ordinary node. That is also where an unknown name raises its error.
                    pending += 1;
                    break;
                }
                o = *after;
            }
        } else if (const NamedCount* branch = find_named(BRANCH, name)) {
            // `COUNTED` is negative and has to be caught before the cast below, which would turn
            // it into a huge unsigned count. A "seq" with count 0 adds nothing and so ends its own
            // subtree.
            if (branch->count == COUNTED) {
                pending += u16_at(b, o);
                o += 2;
            } else {
                pending += static_cast<std::uint64_t>(branch->count);
            }
        } else if (auto after = detail::_read_leaf(b, o, name)) {
            o = *after;
        } else {
            throw UnknownCommand("unknown script command '" + name + "' at offset " + std::to_string(node));
        }
        pending -= 1;
    }
    return {o, Bytes(b.substr(start, o - start))};
}

// --- Writing ---------------------------------------------------------------------------------

Bytes encode(std::string_view utf8) {
    Bytes out = hs::cp1251_encode(utf8);
    // The encoder writes '?' for what the code page lacks; reading back shows whether it did.
    if (hs::cp1251_decode_strict(out) != utf8) {
        throw core::ValueError("text has a character that cp1251 cannot encode: " + core::quote(utf8));
    }
    return out;
}

Bytes write_str(std::string_view raw) {
    Bytes out;
    out.reserve(2 + raw.size());
    put_u16(out, static_cast<std::int64_t>(raw.size()), "string length");
    out += raw;
    return out;
}

// The length written counts CP1251 bytes: two Cyrillic letters are 4 bytes in UTF-8 but get the
// length 2.
Bytes write_str(Text text) { return write_str(encode(text.utf8)); }

Bytes cmd(std::string_view name, std::string_view payload) {
    Bytes out = write_str(Text{name});
    out += payload;
    return out;
}

// The count is the number of list items, so each item must be exactly one complete subtree. Two
// nodes joined in one item would be counted as one, and a scan would stop too early.
Bytes seq(std::initializer_list<std::string_view> children) {
    Bytes count;
    put_u16(count, static_cast<std::int64_t>(children.size()), "child count");
    Bytes out = cmd("seq", count);
    for (std::string_view child : children) out += child;
    return out;
}

Bytes has_artifact(std::int64_t artifact_id) {
    Bytes payload("\x00\x01", 2);
    put_u16(payload, artifact_id, "artifact id");
    return cmd("has_artifact", payload);
}

Bytes rem_artifact(std::int64_t artifact_id) { return artifact_move("rem_artifact", artifact_id); }

Bytes give_artifact(std::int64_t artifact_id) { return artifact_move("give_artifact", artifact_id); }

Bytes give_creature(std::int64_t creature_id, std::int64_t count) {
    Bytes payload(1, '\x00');
    put_u16(payload, creature_id, "creature id");
    put_u16(payload, count, "creature count");
    return cmd("give_creature", payload);
}

Bytes inc_exp(std::int64_t amount) {
    Bytes payload(1, '\x01');
    put_u32(payload, amount, "experience amount");
    return cmd("inc_exp", payload);
}

Bytes rem_event() { return cmd("rem_event"); }

Bytes give_material(std::int64_t gold, const std::vector<std::pair<std::string, std::int64_t>>& named) {
    // Zero-filled, so a resource that is not named is still written, as 0. The payload has a fixed
    // size: 1 + 7 * 4 = 29 bytes, as `LEAF` lists.
    std::array<std::int64_t, RESOURCES.size()> amounts{};
    amounts[0] = gold;
    std::vector<std::string> unknown;
    std::vector<bool> given(RESOURCES.size(), false);
    for (const auto& [name, amount] : named) {
        // The search starts behind "gold", so that name among the others is reported as unknown;
        // gold comes in only through its own argument.
        auto it = std::find(RESOURCES.begin() + 1, RESOURCES.end(), name);
        if (it == RESOURCES.end()) {
            unknown.push_back(name);
            continue;
        }
        const auto i = static_cast<std::size_t>(it - RESOURCES.begin());
        // A separate flag is needed because an amount of 0 could not show that the resource was
        // already given.
        if (given[i]) throw core::ValueError("resource given twice: '" + name + "'");
        given[i] = true;
        amounts[i] = amount;
    }
    if (!unknown.empty()) {
        // Sorted so that the message does not depend on the order of the arguments.
        std::sort(unknown.begin(), unknown.end());
        std::string list;
        for (const auto& name : unknown) list += (list.empty() ? "'" : ", '") + name + "'";
        throw core::ValueError("unknown resource(s): [" + list + "]");
    }
    Bytes payload(1, '\x01');
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        put_u32(payload, amounts[i], std::string(RESOURCES[i]) + " amount");
    }
    return cmd("give_material", payload);
}

Bytes ask(std::string_view raw_question) { return cmd("ask", write_str(raw_question)); }

Bytes ask(Text question) { return ask(encode(question.utf8)); }

Bytes combat(const std::vector<Stack>& stacks) {
    Bytes payload(4, '\x00');
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        // The zero byte stands only between stacks. Two stacks give 4 + 8 + 1 + 8 + 1 = 22 payload
        // bytes, the last being FF.
        if (i > 0) payload.push_back('\x00');
        payload += std::string_view("\x01\x00", 2);
        put_u16(payload, stacks[i].creature_id, "creature id");
        put_u16(payload, stacks[i].count, "stack count");
        payload += std::string_view("\x00\x00", 2);
    }
    payload.push_back('\xFF');
    return cmd("combat", payload);
}

Bytes text_action(std::string_view raw_message) {
    return cmd("text", write_str(raw_message) + std::string("\x01\x00", 2));
}

Bytes text_action(Text message) { return text_action(encode(message.utf8)); }

Bytes all_of(std::initializer_list<std::string_view> conditions) {
    // Without this check the step back from `end()` below would leave the empty list.
    if (conditions.size() == 0) throw core::ValueError("all_of() needs at least one condition");
    auto it = conditions.end() - 1;
    Bytes node(*it);
    while (it != conditions.begin()) {
        --it;
        // Built from the last condition backwards, since an "and" node precedes both its children.
        // For a, b, c the node is first c, then "and" b c, then "and" a "and" b c.
        node = cmd("and") + std::string(*it) + node;
    }
    return node;
}

Bytes bank_trigger(std::string_view raw_question, const std::vector<Stack>& stacks, std::int64_t reward_id,
                   std::int64_t reward_count, const std::optional<Bytes>& raw_win_message) {
    Bytes out = ask(raw_question);
    out += combat(stacks);
    if (raw_win_message && !raw_win_message->empty()) out += text_action(*raw_win_message);
    out += give_creature(reward_id, reward_count);
    // Both are needed for the tree to close. The scanner takes the message and the creature reward
    // as leaves of the combat node, the first empty "seq" as its one child and the second as the
    // second child of "ask". With one missing, it would read on into whatever follows.
    const Bytes empty = seq();
    out += empty;
    out += empty;
    return out;
}

// --- Seer-hut records ------------------------------------------------------------------------

namespace detail {

std::pair<Bytes, std::size_t> _hut_subtype(std::string_view blob) {
    std::size_t o = read_str(blob, 13).second;  // behind position, flag and object name
    // The earlier strings are read only for their end offsets, because their lengths decide where
    // the next field starts.
    o = read_str(blob, o + 4).second;            // behind the zero word, type id and type name
    return read_str(blob, o + 2);                // behind the subtype id
}

}  // namespace detail

HutFields parse_hut(std::string_view blob) {
    HutFields p;
    std::size_t o = detail::_hut_subtype(blob).second;
    // `o` is just behind the subtype name, with one word before the biome length. If the subtype
    // ends at 60, the length is at 62, the head is the first 64 bytes and the version word stands
    // at 64.
    const std::size_t biome_name = u16_at(blob, o + 2);
    if (biome_name != 0) {
        // The fields behind the head would be read at a guessed offset: refuse the record.
        throw core::FormatError("hut record has a biome name of " + std::to_string(biome_name) +
                                " bytes at offset " + std::to_string(o + 2) + "; a hut record carries none");
    }
    o += 4;
    p.head = Bytes(blob.substr(0, o));
    p.version = u16_at(blob, o);
    o += 2;
    for (int i = 0; i < 4; ++i) {
        auto [text, next] = read_str(blob, o);
        p.texts.push_back(std::move(text));
        o = next;
    }
    // Each tree stands behind a script word that is not checked.
    auto tree = [&](Bytes& field) { std::tie(o, field) = scan_scripts(blob, o + 2); };
    // The two readers return their pairs in opposite order, offset first from `scan_scripts` and
    // bytes first from `read_str`, hence the different `tie` calls.
    auto str = [&](Bytes& field) { std::tie(field, o) = read_str(blob, o); };
    tree(p.trigger);
    tree(p.requirement);
    str(p.done_text);
    tree(p.completion);
    str(p.empty_text);
    p.tail = Bytes(blob.substr(o));
    return p;
}

Bytes build_hut(const HutFields& p) {
    Bytes out = p.head;
    put_u16(out, p.version, "hut record version");
    // Writes as many texts as the vector holds, without a count. `parse_hut` reads exactly four,
    // so a caller must keep four or the later fields shift.
    for (const Bytes& text : p.texts) out += write_str(text);
    auto tree = [&](const Bytes& field) {
        put_u16(out, SCRIPT_HDR, "script word");
        // The tree goes in unchecked and without a length. It must be one complete tree, because a
        // reader finds the next field only by walking it.
        out += field;
    };
    tree(p.trigger);
    tree(p.requirement);
    out += write_str(p.done_text);
    tree(p.completion);
    out += write_str(p.empty_text);
    out += p.tail;
    return out;
}

}  // namespace brimsolt::placement::quests::quest_scripts
