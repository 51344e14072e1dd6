#pragma once
// One news row of a news list reply ("timeline" element). The stored creation time is
// whole seconds since 1970 as text; created() gives its display text instead.

#include "platform/foundation/KeyedArchiver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class ReDianModel : public pf::Coding {
public:
    static constexpr const char* kClassName = "ReDianModel";

    const QString& image() const { return image_; }
    void setImage(const QString& v) { image_ = v; }
    const QString& news_id() const { return newsId_; }
    void setNews_id(const QString& v) { newsId_ = v; }
    const QString& news_title() const { return newsTitle_; }
    void setNews_title(const QString& v) { newsTitle_ = v; }
    const QString& from() const { return from_; }
    void setFrom(const QString& v) { from_ = v; }
    // "MM-dd HH:mm" of the stored seconds in the device's zone, made anew on each call.
    // Text that does not start with a number counts as 0 seconds.
    QString created() const;
    // The stored seconds text, as received.
    const QString& createdSeconds() const { return created_; }
    void setCreated(const QString& seconds) { created_ = seconds; }
    // The paging cursor of the reply page the item came in.
    const QString& leastTime() const { return leastTime_; }
    void setLeastTime(const QString& v) { leastTime_ = v; }

    // Keys equal the property names; a missing key leaves its property empty.
    void setKeyValues(const QJsonObject& o);
    static std::vector<std::shared_ptr<ReDianModel>> listFromJson(const QJsonArray& a);

    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
    QByteArray archivedData() const;
    // nullptr when the bytes are not an archived item.
    static std::shared_ptr<ReDianModel> unarchive(const QByteArray& data);

private:
    QString image_;
    QString newsId_;
    QString newsTitle_;
    QString from_;
    QString created_;
    QString leastTime_;
};

using ReDianModelPtr = std::shared_ptr<ReDianModel>;
