/*
 * Plain value types for layout geometry, with conversions to and from Qt's floating-point types
 * and defaulted equality so tests can compare them directly. Rect keeps an origin and a size
 * rather than corners, so its edges and centre are worked out on each call. A zero or negative
 * size counts as empty, and intersection treats an empty rect as touching nothing.
 */
#pragma once
// Points, sizes, rectangles and edge insets in points (doubles). One point is one
// device-independent pixel of the window; the 375 x 667 window is 375 x 667 points.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <iosfwd>

namespace ui {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) { }
    QPointF toQPointF() const { return {x, y}; }
    static Point fromQPointF(const QPointF& p) { return {p.x(), p.y()}; }
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) { }
    // A zero or negative side makes the size empty: (10 x 0) and (-5 x 20) are both empty.
    bool isEmpty() const { return width <= 0 || height <= 0; }
    QSizeF toQSizeF() const { return {width, height}; }
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Space kept free inside a rectangle's edges (positive insets shrink it).
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) { }
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) { }
    constexpr Rect(Point o, Size s) : x(o.x), y(o.y), width(s.width), height(s.height) { }

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Point center() const { return {midX(), midY()}; }
    // intersects is false whenever either rect is empty, so an empty rect overlaps nothing, even
    // when it lies inside another.
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Half-open: a point on the right or bottom edge is outside.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
    bool intersects(const Rect& r) const;
    Rect intersected(const Rect& r) const;
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // dx and dy apply to both opposite sides, so the size shrinks by twice each: (0, 0, 100, 50)
    // inset by (10, 5) gives (10, 5, 80, 40). An inset over half a side leaves a negative size,
    // which isEmpty then reports.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect inset(const EdgeInsets& e) const
    {
        // Insets {8, 16, 8, 16} on (0, 0, 375, 44) give (16, 8, 343, 28).
        return {x + e.left, y + e.top, width - e.left - e.right, height - e.top - e.bottom};
    }

    QRectF toQRectF() const { return {x, y, width, height}; }
    static Rect fromQRectF(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
    // Compares the exact doubles, with no tolerance.
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Readable forms for test failure messages.
std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Size& s);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const EdgeInsets& e);

}  // namespace ui
