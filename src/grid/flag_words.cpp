#include "grid/flag_words.hpp"

#include <algorithm>
#include <bit>

#include "grid/cell_set.hpp"
#include "grid/tile_map.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimsolt::grid::tile_map::detail {

namespace {

template <bool Open>
bool is_member(std::uint32_t f, std::uint32_t bits) {
    if constexpr (Open)
        return (f & bits) != 0 && !blocks_foot_bits(f);
    else
        return (f & bits) != 0;
}

// The member bits of 64 cells or fewer: `n` cells from `f`, cell k at bit k.
template <bool Open>
struct Word {
    std::uint32_t bits;
#if defined(__SSE2__)
    __m128i want = _mm_set1_epi32(static_cast<int>(bits));
    __m128i visit = _mm_set1_epi32(static_cast<int>(VISIT_MASK_));
    __m128i block = _mm_set1_epi32(static_cast<int>(BLOCK_MASK_));

    // Four cells: a lane that is zero exactly where the cell is no member.
    __m128i lanes(const std::uint32_t* f) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
        const __m128i hit = _mm_and_si128(v, want);
        if constexpr (!Open) return hit;
        // blocks foot: no visit bit and a blocking bit
        const __m128i zero = _mm_setzero_si128();
        const __m128i no_visit = _mm_cmpeq_epi32(_mm_and_si128(v, visit), zero);
        const __m128i no_block = _mm_cmpeq_epi32(_mm_and_si128(v, block), zero);
        return _mm_andnot_si128(_mm_andnot_si128(no_block, no_visit), hit);
    }
    // Sixteen cells, cell k at bit k. Saturating packs keep a lane zero or not zero, so the
    // sixteen lanes are narrowed to bytes before the one comparison.
    std::uint64_t sixteen(const std::uint32_t* f) const {
        const __m128i lo = _mm_packs_epi32(lanes(f), lanes(f + 4));
        const __m128i hi = _mm_packs_epi32(lanes(f + 8), lanes(f + 12));
        const __m128i none = _mm_cmpeq_epi8(_mm_packs_epi16(lo, hi), _mm_setzero_si128());
        return ~static_cast<std::uint32_t>(_mm_movemask_epi8(none)) & 0xFFFFu;
    }
#endif

    // `n` cells from `f` (at most 64), cell k at bit k. With `readable` the sixteen words from
    // each group's first lie in the layer, so a last group of fewer cells is read whole and
    // its bits past `n` dropped.
    std::uint64_t operator()(const std::uint32_t* f, std::uint32_t n, bool readable) const {
        std::uint64_t w = 0;
        std::uint32_t k = 0;
#if defined(__SSE2__)
        for (; k + 16 <= n; k += 16) w |= sixteen(f + k) << k;
        if (k < n && readable) return w | (sixteen(f + k) & ((std::uint64_t{1} << (n - k)) - 1)) << k;
#else
        (void)readable;
#endif
        for (; k < n; ++k) w |= static_cast<std::uint64_t>(is_member<Open>(f[k], bits)) << k;
        return w;
    }
};

// Calls visit(r, w, word) for the member word w of every row r of the layer in turn (ceil(dim
// / 64) words a row) until it returns false.
template <bool Open, class Visit>
void each_word(FlagLayer layer, std::uint32_t bits, Visit&& visit) {
    const Word<Open> word{bits};
    const std::uint32_t dim = layer.dim;
    const std::uint32_t per_row = (dim + 63) / 64;
    for (std::uint32_t r = 0; r < dim; ++r) {
        const std::uint32_t* f = layer.words + static_cast<std::size_t>(r) * dim;
        // Every row but the last has the next row after it: a group of sixteen cells from
        // any of its cells stays inside the layer.
        const bool readable = r + 1 < dim;
        for (std::uint32_t w = 0; w < per_row; ++w) {
            const std::uint32_t c0 = w * 64;
            if (!visit(r, w, word(f + c0, std::min<std::uint32_t>(64, dim - c0), readable))) return;
        }
    }
}

template <class Visit>
void each_word(FlagLayer layer, std::uint32_t bits, bool open_only, Visit&& visit) {
    if (open_only)
        each_word<true>(layer, bits, visit);
    else
        each_word<false>(layer, bits, visit);
}

}  // namespace

std::size_t member_words(FlagLayer layer, std::uint32_t bits, bool open_only, std::uint64_t* out,
                         std::size_t words_per_row) {
    const std::uint32_t per_row = (layer.dim + 63) / 64;
    // The words past the layer's columns.
    for (std::uint32_t r = 0; r < layer.dim; ++r)
        for (std::size_t w = per_row; w < words_per_row; ++w) out[r * words_per_row + w] = 0;
    std::size_t n = 0;
    if (bits == 0) {
        for (std::uint32_t r = 0; r < layer.dim; ++r)
            for (std::uint32_t w = 0; w < per_row; ++w) out[r * words_per_row + w] = 0;
        return 0;
    }
    each_word(layer, bits, open_only, [&](std::uint32_t r, std::uint32_t w, std::uint64_t word) {
        out[r * words_per_row + w] = word;
        if (word) n += static_cast<std::size_t>(grid::cell_set::popcount64(word));
        return true;
    });
    return n;
}

std::size_t count_members_in(FlagLayer layer, std::uint32_t bits, bool open_only) {
    std::size_t n = 0;
    if (bits == 0) return 0;
    each_word(layer, bits, open_only, [&](std::uint32_t, std::uint32_t, std::uint64_t word) {
        if (word) n += static_cast<std::size_t>(grid::cell_set::popcount64(word));
        return true;
    });
    return n;
}

std::optional<core::Cell> first_member_in(FlagLayer layer, std::uint32_t bits, bool open_only) {
    std::optional<core::Cell> first;
    if (bits == 0) return first;
    each_word(layer, bits, open_only, [&](std::uint32_t r, std::uint32_t w, std::uint64_t word) {
        if (!word) return true;
        first = core::Cell{static_cast<int>(r), static_cast<int>(w * 64) + std::countr_zero(word)};
        return false;
    });
    return first;
}

}  // namespace brimsolt::grid::tile_map::detail
