/*
 * Builds the dictionaries by recursive descent over a QXmlStreamReader: readElement makes one map
 * per element from its attributes, children and text, and insert merges repeated keys into lists.
 */
#include "messaging/client/navi/XmlDictionary.h"

#include <QVariantList>
#include <QXmlStreamReader>

namespace xmldict {

namespace {

constexpr int kMaxDepth = 64;

void insert(QVariantMap& parent, const QString& key, const QVariant& value)
{
    auto it = parent.find(key);
    if (it == parent.end()) {
        parent.insert(key, value);
        return;
    }
    // The first value stays plain, a second makes [first, second], and a third is appended.
    // Attributes and children share keys, so an attribute id and a child <id> also become one
    // list.
    QVariantList list = it->typeId() == QMetaType::QVariantList ? it->toList() : QVariantList{*it};
    list << value;
    *it = list;
}

// At a start element; reads it whole.
std::optional<QVariantMap> readElement(QXmlStreamReader& xml, int depth)
{
    // The root is depth 0, so 65 levels fit; one more fails the whole parse.
    if (depth > kMaxDepth)
        return std::nullopt;
    QVariantMap dict;
    for (const auto& a : xml.attributes())
        dict.insert(a.name().toString(), a.value().toString());
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            auto child = readElement(xml, depth + 1);
            if (!child)
                return std::nullopt;
            insert(dict, name, *child);
        } else if (xml.isCharacters()) {
            // Text runs around children are joined: <a>x<b/>y</a> gives "xy".
            text += xml.text();
        } else if (xml.isEndElement()) {
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty())
                dict.insert(QStringLiteral("text"), trimmed);
            return dict;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QVariantMap> parse(const QString& text)
{
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(true);
    if (!xml.readNextStartElement())
        return std::nullopt;
    const QString name = xml.name().toString();
    auto root = readElement(xml, 0);
    if (!root)
        return std::nullopt;
    // Read to the end so hasError also catches trouble after the root, such as a second root
    // element.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return QVariantMap{{name, *root}};
}

}  // namespace xmldict
