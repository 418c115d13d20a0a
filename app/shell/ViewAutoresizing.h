#pragma once

// Autoresizing flags of a view as a plain mask, with the "fix" shortcuts. Fixing the top edge
// makes the bottom margin flexible and fixing the bottom edge the top margin, because the
// flags count margins from the bottom up.
class ViewAutoresizing {
public:
    enum Flag {
        MinXMargin = 1, // left margin flexible
        WidthSizable = 2,
        MaxXMargin = 4, // right margin flexible
        MinYMargin = 8, // bottom margin flexible
        HeightSizable = 16,
        MaxYMargin = 32, // top margin flexible
    };

    static constexpr int setAutoresizingBit(int mask, int bit, bool value) {
        return value ? (mask | bit) : (mask & ~bit);
    }
    static constexpr int fixLeftEdge(int mask, bool f) { return setAutoresizingBit(mask, MinXMargin, !f); }
    static constexpr int fixRightEdge(int mask, bool f) { return setAutoresizingBit(mask, MaxXMargin, !f); }
    static constexpr int fixWidth(int mask, bool f) { return setAutoresizingBit(mask, WidthSizable, !f); }
    static constexpr int fixHeight(int mask, bool f) { return setAutoresizingBit(mask, HeightSizable, !f); }
    static constexpr int fixTopEdge(int mask, bool f) { return setAutoresizingBit(mask, MinYMargin, f); }
    static constexpr int fixBottomEdge(int mask, bool f) { return setAutoresizingBit(mask, MaxYMargin, f); }
};
