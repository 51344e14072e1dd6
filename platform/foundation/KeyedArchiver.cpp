/*
 * Turns an archivable object's keyed values into bytes and back. The archive holds, in order, a
 * magic number, a format version, the class name and the QVariantMap of values, all written with
 * QDataStream. Reading checks each part in that same order and gives nothing on any mismatch,
 * stream error or trailing byte. The typed Coder reads check the stored variant's type and give
 * the empty value otherwise.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <QDataStream>
#include <QIODevice>

namespace pf {

namespace {
const quint32 kMagic = 0x464c4152;  // "FLAR"
const quint32 kVersion = 1;

// Integers and doubles decode as each other; anything else decodes as 0.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
}  // namespace

QString Coder::decodeStringForKey(const QString& key) const
{
    QVariant v = values_.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool Coder::decodeBoolForKey(const QString& key) const
{
    QVariant v = values_.value(key);
    // Only a value stored as a boolean counts, so an integer 1 under this key reads as false.
    return v.typeId() == QMetaType::Bool ? v.toBool() : false;
}

qint64 Coder::decodeIntegerForKey(const QString& key) const
{
    QVariant v = values_.value(key);
    return isNumber(v) ? v.toLongLong() : 0;
}

double Coder::decodeDoubleForKey(const QString& key) const
{
    QVariant v = values_.value(key);
    return isNumber(v) ? v.toDouble() : 0;
}

QByteArray Coder::decodeDataForKey(const QString& key) const
{
    QVariant v = values_.value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const Coding& object, const QString& className)
{
    Coder coder;
    object.encodeWithCoder(coder);
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Writer and reader fix the same stream version, so the bytes do not depend on the Qt default;
    // changing it on one side makes older archives unreadable.
    s.setVersion(QDataStream::Qt_6_4);
    s << kMagic << kVersion << className << coder.values();
    return out;
}

std::optional<Coder> KeyedUnarchiver::coderWithData(const QByteArray& data, const QString& className)
{
    // Eight bytes are the two quint32 of magic and version; anything shorter cannot hold the
    // header.
    if (data.size() < 8)
        return std::nullopt;
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    s >> magic >> version;
    if (s.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    QString storedClass;
    s >> storedClass;
    // An archive written for another class name decodes to nothing.
    if (s.status() != QDataStream::Ok || storedClass != className)
        return std::nullopt;
    QVariantMap values;
    s >> values;
    // Bytes left after the map make the whole archive count as unreadable.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    Coder c;
    c.setValues(std::move(values));
    return c;
}

}  // namespace pf
