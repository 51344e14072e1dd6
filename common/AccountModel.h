#pragma once
// The signed-in account. One instance per process: every way of getting one (create,
// copy, decode, build from a login reply) yields the same object, refilled.
// Stored as a keyed archive under the stored setting "user".

#include "platform/foundation/KeyedArchiver.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class AccountModel : public pf::Coding, public std::enable_shared_from_this<AccountModel> {
public:
    static constexpr const char* kClassName = "AccountModel";
    static constexpr const char* kUserKey = "user";

    // The one instance, created on first use.
    static std::shared_ptr<AccountModel> sharedAccountModel();
    static std::shared_ptr<AccountModel> create() { return sharedAccountModel(); }
    std::shared_ptr<AccountModel> copy() { return shared_from_this(); }

    // Fills the instance from a login reply; a missing key clears its field.
    static std::shared_ptr<AccountModel> accountModelDict(const QJsonObject& reply);

    // The archive of the instance (the password only as a salted hash).
    QByteArray archivedData() const;
    // Refills the instance from an archive; nullptr (instance untouched) when the bytes
    // are not an archived account.
    static std::shared_ptr<AccountModel> unarchive(const QByteArray& data);

    // The account stored under "user", decoded into the instance; nullptr when there is
    // none or it does not decode.
    static std::shared_ptr<AccountModel> storedAccount();
    // Archives the instance under "user" and writes the settings file at once.
    bool store() const;
    // Removes "user" (logout, password change).
    static void removeStored();
    // Empties every field of the instance (logout: nobody is signed in).
    void clear();

    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

    const QString& phone() const { return phone_; }
    void setPhone(const QString& v) { phone_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }
    const QString& role() const { return role_; }
    void setRole(const QString& v) { role_ = v; }
    const QString& message() const { return message_; }
    void setMessage(const QString& v) { message_ = v; }
    const QString& image() const { return image_; }
    void setImage(const QString& v) { image_ = v; }
    const QString& yun_token() const { return yunToken_; }
    void setYun_token(const QString& v) { yunToken_ = v; }
    const QString& token() const { return token_; }
    void setToken(const QString& v) { token_ = v; }
    const QString& name() const { return name_; }
    void setName(const QString& v) { name_ = v; }

    // The password typed at the last login of this process. It is never archived: the
    // archive keeps a salted hash, so after decoding password() is empty and
    // matchesPassword() is the way to compare (password change).
    const QString& password() const { return password_; }
    void setPassword(const QString& v);
    bool matchesPassword(const QString& typed) const;

    AccountModel(const AccountModel&) = delete;
    AccountModel& operator=(const AccountModel&) = delete;

private:
    AccountModel() = default;

    QString phone_, uid_, role_, message_, image_, yunToken_, token_, name_;
    QString password_;
    QString passwordHash_;  // "pbkdf2-sha256$<iterations>$<salt>$<hash>", base64; empty for no password
};
