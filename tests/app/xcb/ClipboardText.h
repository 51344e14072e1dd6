#pragma once
// The long text the clipboard owner offers: Latin, Chinese and emoji (surrogate pairs)
// mixed, so that a cut can land inside a pair.
#include <QString>

namespace farmlink::test {

inline QString clipboardText(int length)
{
    const QString piece = QString::fromUtf8("wheat 小麦 🌽 rust 锈病\n");
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    if (length > 0 && text.back().isHighSurrogate())
        text.back() = QLatin1Char('x');
    return text;
}

}  // namespace farmlink::test
