// The grail marker record, the active grail block and its splice into the middle section.
#include "stages/grail/grail_config.hpp"

#include <string_view>

#include "core/errors.hpp"

namespace brimsolt::stages::grail::grail_config {

namespace {

using namespace std::string_literals;

// The range test comes first, so the four bytes hold the whole value. The low byte goes out first:
// 300 becomes 2C 01 00 00.
void put_u32(Bytes& out, std::int64_t v, const char* what) {
    if (v < 0 || v > 0xFFFFFFFFLL) throw core::ValueError(std::string("grail marker: ") + what + " out of range");
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The part of the active block before its threshold-independent tail, used to recognise it.
const Bytes ACTIVE_PROBE_ = "\x00\x01\x00\x00\x00\x08\x00"s + "artifact";
// Compared apart from the probe, because the artifact id lies between the two and may differ from
// block to block.
const Bytes ACTIVE_TAIL_ = "\x01\x00\x00\x00"s;

}  // namespace

const Bytes& MARKER_CONST() {
    // Each text carries its length before it in two bytes, 23 00 for the 35 characters of the
    // name, so a changed text needs a changed length. The s suffix keeps the zero bytes, at which
    // a plain literal would end.
    static const Bytes m = "\x00"s                                    // flag
                           + "\x23\x00"s + "miscellaneous.obelisks.markers.Gold"  // name
                           + "\x00\x00"s                              // zero field
                           + "\x30\x00"s + "\x0E\x00"s + "obelisk_marker"  // idA, type
                           + "\x00\x00"s + "\x04\x00"s + "gold"        // idB, subtype
                           + "\x00\x00"s + "\x00\x00"s                 // idC, empty biome
                           + "\x01\x00"s                              // int_ver
                           + "\x00\x00"s;                             // body
    return m;
}

const Bytes& _FFFF() {
    static const Bytes u = "\xFF\xFF\x00\x00\x00"s;
    return u;
}

const Bytes& _ACTIVE_TMPL() {
    static const Bytes t = "\x01\x02\x00\x01\x00\x00\x00\x08\x00"s + "artifact" + "\xE7\x00\x01\x00\x00\x00"s;
    return t;
}

std::size_t _ART() {
    static const std::size_t at = _ACTIVE_TMPL().find("artifact");
    return at;
}

Bytes marker_object(std::int64_t row, std::int64_t col, std::int64_t level) {
    Bytes out;
    put_u32(out, row, "row");
    put_u32(out, col, "column");
    put_u32(out, level, "level");
    return out + MARKER_CONST();
}

Bytes active_block(int threshold, int artifact_id) {
    if (artifact_id < 0 || artifact_id > 0xFFFF) throw core::ValueError("grail: artifact id out of range");
    Bytes b = _ACTIVE_TMPL();
    b[1] = static_cast<char>(static_cast<unsigned>(threshold) & 0xFFu);
    // The text starts at offset 9 and takes 8 bytes, so the id fills bytes 17 and 18, low byte
    // first.
    b[_ART() + 8] = static_cast<char>(artifact_id & 0xFF);
    b[_ART() + 9] = static_cast<char>((artifact_id >> 8) & 0xFF);
    return b;
}

std::optional<std::size_t> _flag_pos(const Bytes& middle, std::optional<std::size_t> end) {
    const std::string_view mid(middle);
    const std::string_view unit(_FFFF());
    std::size_t limit = end ? std::min(*end, mid.size()) : mid.size();
    while (limit >= unit.size()) {
        // Finds the last unit that ends at or before the limit; the loop condition keeps the
        // subtraction from wrapping below zero.
        const std::size_t i = mid.rfind(unit, limit - unit.size());
        if (i == std::string_view::npos) return std::nullopt;
        // Steps back to the first unit of the chain. In 00 FF FF 00 00 00 FF FF 00 00 00 the
        // search hits offset 6, s moves to 1 and the flag is at 0.
        std::size_t s = i;
        while (s >= unit.size() && mid.substr(s - unit.size(), unit.size()) == unit) s -= unit.size();
        if (s == 0) throw core::ValueError("grail: the oracle chain starts the middle section, leaving no flag byte");
        if (mid[s - 1] == '\0') return s - 1;
        limit = s;  // behind another byte: not the oracle chain; look further back
    }
    return std::nullopt;
}

bool _has_active_block(const Bytes& middle) {
    for (std::size_t q = middle.find(ACTIVE_PROBE_); q != Bytes::npos; q = middle.find(ACTIVE_PROBE_, q + 1)) {
        const std::size_t start = q - 2;
        // The probe begins at byte 2 of a block, hence the step back by 2. The threshold byte is
        // not compared, so a block with another threshold counts too. The size test must precede
        // the tail comparison.
        if (q >= 2 && middle[start] == '\x01' && start + _ACTIVE_TMPL().size() <= middle.size() &&
            middle.compare(start + 19, ACTIVE_TAIL_.size(), ACTIVE_TAIL_) == 0)
            return true;
    }
    return false;
}

Bytes activate_grail(const Bytes& middle, int threshold, int artifact_id, std::optional<std::size_t> end) {
    const std::optional<std::size_t> fp = _flag_pos(middle, end);
    if (!fp) {
        // Splicing breaks up the first unit of the chain, so a section that had a single unit
        // shows no chain once active. That case must return unchanged instead of failing.
        if (_has_active_block(middle)) return middle;
        throw core::ValueError("grail: no oracle/puzzle section in middle");
    }
    // With several units, the rest of the chain still follows an active block: 23 block bytes,
    // then 00 00 00, the last of which now reads as the flag. That puts the flag 25 bytes after
    // the block's start, so this window reaches the text.
    const std::size_t from = *fp >= 25 ? *fp - 25 : 0;
    const std::size_t to = std::min(*fp + 5, middle.size());
    if (std::string_view(middle).substr(from, to - from).find("artifact") != std::string_view::npos) return middle;
    // The block replaces three bytes, the flag and the FF FF of the first unit, so the section
    // grows by 20 bytes.
    return middle.substr(0, *fp) + active_block(threshold, artifact_id) + middle.substr(*fp + 3);
}

// active_block keeps just the low byte, so 256 would be stored as 0; 255 still passes here.
void check_threshold(int threshold) {
    if (threshold > MAX_THRESHOLD)
        throw core::ValueError("grail_threshold " + std::to_string(threshold) + " is above " +
                               std::to_string(MAX_THRESHOLD) + ", the most the map's grail block holds");
}

}  // namespace brimsolt::stages::grail::grail_config
