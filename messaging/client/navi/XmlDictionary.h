#pragma once
// Turns an XML document into nested dictionaries: each element is a key of its
// parent's dictionary (an element met twice becomes a list), its attributes are keys of
// its own dictionary, and its character data, trimmed, is kept under "text".

#include <QString>
#include <QVariantMap>

#include <optional>

namespace xmldict {

// {root element name: its dictionary}; none when the document is not well-formed.
std::optional<QVariantMap> parse(const QString& xml);

}  // namespace xmldict
