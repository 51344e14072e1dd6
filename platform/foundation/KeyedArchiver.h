#pragma once
// Archiving: a model encodes itself into keyed values, which become bytes (for the
// stored setting "user" and the messaging engine's stored records), and back.
// An unreadable or foreign archive decodes to nothing, never to a crash.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace pf {

class Coder {
public:
    void encodeObject(const QVariant& value, const QString& key) { values_.insert(key, value); }
    void encodeBool(bool v, const QString& key) { values_.insert(key, v); }
    void encodeInteger(qint64 v, const QString& key) { values_.insert(key, v); }
    void encodeDouble(double v, const QString& key) { values_.insert(key, v); }

    bool containsValueForKey(const QString& key) const { return values_.contains(key); }
    QVariant decodeObjectForKey(const QString& key) const { return values_.value(key); }
    // Typed reads give the type's empty value when the key is missing or of another type.
    QString decodeStringForKey(const QString& key) const;
    bool decodeBoolForKey(const QString& key) const;
    qint64 decodeIntegerForKey(const QString& key) const;
    double decodeDoubleForKey(const QString& key) const;
    QByteArray decodeDataForKey(const QString& key) const;

    const QVariantMap& values() const { return values_; }
    void setValues(QVariantMap v) { values_ = std::move(v); }

private:
    QVariantMap values_;
};

// What an archivable model implements.
class Coding {
public:
    virtual ~Coding() = default;
    virtual void encodeWithCoder(Coder& coder) const = 0;
    virtual void initWithCoder(const Coder& coder) = 0;
};

class KeyedArchiver {
public:
    // `className` is written into the archive and checked when reading it back.
    static QByteArray archivedDataWithRootObject(const Coding& object, const QString& className);
};

class KeyedUnarchiver {
public:
    // The coder of an archive of `className`, or nothing when the bytes are not one.
    static std::optional<Coder> coderWithData(const QByteArray& data, const QString& className);

    // Decodes into a new T (or into what `make` returns, for shared instances);
    // nullptr when the bytes are not an archive of `className`.
    template <class T>
    static std::shared_ptr<T> unarchiveObjectWithData(
        const QByteArray& data, const QString& className,
        const std::function<std::shared_ptr<T>()>& make = [] { return std::make_shared<T>(); })
    {
        auto coder = coderWithData(data, className);
        if (!coder)
            return nullptr;
        auto obj = make();
        if (obj)
            obj->initWithCoder(*coder);
        return obj;
    }
};

}  // namespace pf
