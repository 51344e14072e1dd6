/*
 * Holds a colour as red, green, blue and alpha doubles on a 0 to 1 scale, with constexpr named
 * colours, helpers that take components out of 255, and conversion to and from QColor. Equality
 * compares all four doubles exactly, so rgb(255, 255, 255) equals whiteColor() only because 255 /
 * 255.0 is exactly 1.
 */
#pragma once
// Colours with alpha, components from 0 to 1.

#include <QColor>

#include <iosfwd>

namespace ui {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;  // the default colour is clear

    constexpr Color() = default;
    // Alpha defaults to 1, so Color(1, 0, 0) is opaque red while Color() stays clear.
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) { }

    // Components out of 255, as designers give them: Color::rgb(178, 178, 178).
    static constexpr Color rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    // A grey with all three components set to w, e.g. white(0.5) matches grayColor().
    static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }

    static constexpr Color clearColor() { return {0, 0, 0, 0}; }
    static constexpr Color blackColor() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color darkGrayColor() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static constexpr Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGrayColor() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    static constexpr Color greenColor() { return {0, 1, 0, 1}; }
    static constexpr Color blueColor() { return {0, 0, 1, 1}; }
    static constexpr Color cyanColor() { return {0, 1, 1, 1}; }
    static constexpr Color yellowColor() { return {1, 1, 0, 1}; }
    static constexpr Color magentaColor() { return {1, 0, 1, 1}; }
    static constexpr Color orangeColor() { return {1, 0.5, 0, 1}; }
    static constexpr Color purpleColor() { return {0.5, 0, 0.5, 1}; }
    static constexpr Color brownColor() { return {0.6, 0.4, 0.2, 1}; }
    // The system tint of buttons and bars (a clear blue).
    static constexpr Color systemTintColor() { return {0, 122 / 255.0, 1, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Any alpha at or below zero counts as clear, negative values included.
    bool isClear() const { return alpha <= 0; }

    QColor toQColor() const;
    static Color fromQColor(const QColor& c);
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

std::ostream& operator<<(std::ostream& os, const Color& c);

}  // namespace ui
