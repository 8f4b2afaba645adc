// The two byte structures that put the grail into a map file: the grail marker record of the
// object list, and the active grail block spliced into the middle section at the flag of the
// oracle chain (a flag byte, 00 while the grail is inactive, followed by one or more units
// FF FF 00 00 00). All numbers little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brimsolt::stages::grail::grail_config {

using Bytes = std::string;

inline constexpr int GRAIL_ARTIFACT_ID = 231;
// The highest threshold the active block can hold.
inline constexpr int MAX_THRESHOLD = 255;
// Everything of the marker record after its 12-byte position header (74 bytes).
const Bytes& MARKER_CONST();
// The unit whose chain marks the oracle section.
const Bytes& _FFFF();
// The active block with threshold 2 and artifact id 231 (23 bytes).
const Bytes& _ACTIVE_TMPL();
// Offset of the text "artifact" in the active block.
std::size_t _ART();

// The 86-byte marker record at map position (row, col, level). core::ValueError for a
// coordinate outside 0 to 4294967295.
Bytes marker_object(std::int64_t row, std::int64_t col, std::int64_t level = 0);
// The 23-byte active block: byte 1 holds the threshold's low 8 bits, bytes 17-18 the
// artifact id (core::ValueError outside 0 to 65535).
Bytes active_block(int threshold = 2, int artifact_id = GRAIL_ARTIFACT_ID);

// The position of the grail flag: the byte before the last chain of FF FF 00 00 00 units that
// has a 00 flag before it and lies wholly before `end` (the whole section when absent); a
// chain behind any other byte, such as a run of FF bytes, is not the oracle chain. None when
// no chain qualifies. core::ValueError for a chain that starts the section, which leaves no
// byte for its flag.
std::optional<std::size_t> _flag_pos(const Bytes& middle, std::optional<std::size_t> end = std::nullopt);
// Whether the middle section already holds an active grail block.
bool _has_active_block(const Bytes& middle);

// The middle section with the grail active (a new string); the oracle chain is looked for
// before `end` (the start of the player-info block, when the caller knows it). Unchanged
// when the grail is already active. core::ValueError "grail: no oracle/puzzle section in
// middle" when the section holds no oracle chain.
Bytes activate_grail(const Bytes& middle, int threshold = 2, int artifact_id = GRAIL_ARTIFACT_ID,
                     std::optional<std::size_t> end = std::nullopt);

// ValueError for a template threshold the active block cannot hold (above 255); the
// generation asks this before its first step.
void check_threshold(int threshold);

}  // namespace brimsolt::stages::grail::grail_config
