#pragma once
// A row (or item) in a section of a table or collection.
#include <compare>
#include <iosfwd>

namespace ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    constexpr IndexPath() = default;
    constexpr IndexPath(int section_, int row_) : section(section_), row(row_) { }
    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    static constexpr IndexPath forItem(int item, int section) { return {section, item}; }
    constexpr int item() const { return row; }
    friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

std::ostream& operator<<(std::ostream& os, const IndexPath& ip);

}  // namespace ui
