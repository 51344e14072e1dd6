#include "platform/ui/Graphemes.h"

#include "platform/foundation/Characters.h"

namespace ui::detail {

// The edges are the foundation's, which every layer's cuts share.
QList<qsizetype> graphemeBoundaries(QStringView text) { return pf::characterEdges(text); }

qsizetype wholeGraphemes(QStringView before, QStringView text, qsizetype count)
{
    return pf::wholeCharacters(before, text, count);
}

}  // namespace ui::detail
