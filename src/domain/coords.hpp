// The two cell frames of the game. The model frame holds tile positions, in which objects
// are anchored; the render frame is the game's own frame, one row and one column further
// (RENDER_SHIFT). Both use the one Cell type: the name of a variable says its frame.
#pragma once

#include "core/cell.hpp"

namespace brimsolt::domain::coords {

using ModelCell = core::Cell;
using RenderCell = core::Cell;

inline constexpr core::Cell RENDER_SHIFT{1, 1};

// Converts between the frames without checking the frame or bounds of its argument.
struct FrameTranslator {
    FrameTranslator() = delete;
    static constexpr RenderCell to_render(core::Cell cell) {
        return {cell.r + RENDER_SHIFT.r, cell.c + RENDER_SHIFT.c};
    }
    static constexpr ModelCell to_model(core::Cell cell) {
        return {cell.r - RENDER_SHIFT.r, cell.c - RENDER_SHIFT.c};
    }
};

}  // namespace brimsolt::domain::coords
