#pragma once
// Texts that may be absent in keyed archives: written only when present, read back only
// when the archive holds a text under the key.

#include "messaging/client/base/ZVText.h"
#include "platform/foundation/KeyedArchiver.h"

#include <initializer_list>
#include <utility>

inline void zvEncodeText(pf::Coder& coder, const ZVText& value, const char* key)
{
    if (value)
        coder.encodeObject(*value, QLatin1String(key));
}

inline ZVText zvDecodeText(const pf::Coder& coder, const char* key)
{
    const QVariant v = coder.decodeObjectForKey(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? ZVText(v.toString()) : std::nullopt;
}

// The text fields of a record by key, for records that archive or write several.
template <class T> using ZVTextFields = std::initializer_list<std::pair<const char*, ZVText T::*>>;

template <class T> void zvEncodeTexts(pf::Coder& coder, const T& self, ZVTextFields<T> fields)
{
    for (const auto& [key, member] : fields)
        zvEncodeText(coder, self.*member, key);
}

template <class T> void zvDecodeTexts(const pf::Coder& coder, T& self, ZVTextFields<T> fields)
{
    for (const auto& [key, member] : fields)
        self.*member = zvDecodeText(coder, key);
}
