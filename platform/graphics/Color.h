#pragma once

namespace graphics {

// A colour with straight (not premultiplied) components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color clearColor() { return {0, 0, 0, 0}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color blackColor() { return {0, 0, 0, 1}; }
    // Grey level 2/3, opaque.
    static constexpr Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace graphics
