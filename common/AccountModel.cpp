/*
 * Keeps the signed-in account as one shared instance that login replies, archives and the stored
 * setting all refill in place. A password is kept in memory as typed and also turned at once into
 * a salted PBKDF2-SHA256 string. Only that string is archived, and matchesPassword derives a key
 * from it again to compare. The first call to sharedAccountModel also hooks the session manager,
 * so requests carry the current token and a refused token goes to account::tokenRefused.
 */
#include "common/AccountModel.h"

#include "common/TokenRefused.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSessionManager.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

// Each hash records its own iteration count, so changing this affects only hashes made later;
// matchesPassword reads the count from the stored string.
constexpr int kIterations = 20000;
constexpr int kKeyLength = 32;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyLength);
}

QString hashPassword(const QString& password)
{
    // An empty password yields an empty hash, which matchesPassword treats as matching only an
    // empty input.
    if (password.isEmpty())
        return QString();
    // A fresh 16-byte salt for each call, so the same password gives a different string each time
    // (16 bytes encode to 24 base64 characters).
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

}  // namespace

std::shared_ptr<AccountModel> AccountModel::sharedAccountModel()
{
    // A function-local static, built once on the first call; its lambda wires the session hooks
    // only that once.
    static const std::shared_ptr<AccountModel> instance = [] {
        std::shared_ptr<AccountModel> account(new AccountModel());
        // Requests to the main API carry the signed-in user's service token.
        pf::HTTPSessionManager::setSessionToken([raw = account.get()] { return raw->token(); });
        // One the service no longer knows leads to a sign-in again.
        pf::HTTPSessionManager::setSessionTokenRefused([](const QString& token) { account::tokenRefused(token); });
        return account;
    }();
    return instance;
}

std::shared_ptr<AccountModel> AccountModel::accountModelDict(const QJsonObject& reply)
{
    // The reply's values may be numbers or texts; the account keeps texts.
    using pf::json::string;
    // Writes into the shared instance, so anyone already holding it sees the new values.
    auto account = sharedAccountModel();
    account->setPhone(string(reply, "phone"));
    account->setUid(string(reply, "uid"));
    account->setRole(string(reply, "role"));
    account->setMessage(string(reply, "message"));
    account->setImage(string(reply, "image"));
    account->setYun_token(string(reply, "yun_token"));
    account->setToken(string(reply, "token"));
    account->setName(string(reply, "name"));
    // Goes through setPassword, so the reply's password is hashed as well.
    account->setPassword(string(reply, "password"));
    return account;
}

void AccountModel::clear()
{
    phone_.clear();
    uid_.clear();
    role_.clear();
    message_.clear();
    image_.clear();
    yunToken_.clear();
    token_.clear();
    name_.clear();
    password_.clear();
    // With the hash emptied, matchesPassword accepts only an empty input.
    passwordHash_.clear();
}

void AccountModel::setPassword(const QString& v)
{
    password_ = v;
    passwordHash_ = hashPassword(v);
}

bool AccountModel::matchesPassword(const QString& typed) const
{
    if (passwordHash_.isEmpty())
        return typed.isEmpty();
    // A well-formed hash splits into four parts, e.g. "pbkdf2-sha256", "20000", salt and key;
    // base64 has no '$', so the split is unambiguous.
    const QStringList parts = passwordHash_.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // Bounds the work derive() is asked to do for whatever count the stored string holds.
    if (!ok || iterations <= 0 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray got = derive(typed, salt, iterations);
    // The sizes must agree before the loop, which indexes both arrays with the same i.
    if (got.size() != expected.size())
        return false;
    // Constant-time compare.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        diff |= static_cast<unsigned char>(got[i] ^ expected[i]);
    return diff == 0;
}

void AccountModel::encodeWithCoder(pf::Coder& coder) const
{
    coder.encodeObject(phone_, QStringLiteral("phone"));
    coder.encodeObject(uid_, QStringLiteral("uid"));
    coder.encodeObject(role_, QStringLiteral("role"));
    coder.encodeObject(message_, QStringLiteral("message"));
    coder.encodeObject(image_, QStringLiteral("image"));
    coder.encodeObject(yunToken_, QStringLiteral("yun_token"));
    coder.encodeObject(token_, QStringLiteral("token"));
    coder.encodeObject(name_, QStringLiteral("name"));
    // The "password" key carries the hash string, not password_.
    coder.encodeObject(passwordHash_, QStringLiteral("password"));
}

void AccountModel::initWithCoder(const pf::Coder& coder)
{
    phone_ = coder.decodeStringForKey(QStringLiteral("phone"));
    uid_ = coder.decodeStringForKey(QStringLiteral("uid"));
    role_ = coder.decodeStringForKey(QStringLiteral("role"));
    message_ = coder.decodeStringForKey(QStringLiteral("message"));
    image_ = coder.decodeStringForKey(QStringLiteral("image"));
    yunToken_ = coder.decodeStringForKey(QStringLiteral("yun_token"));
    token_ = coder.decodeStringForKey(QStringLiteral("token"));
    name_ = coder.decodeStringForKey(QStringLiteral("name"));
    // password_ is not in the archive, so it is emptied rather than kept from before.
    password_.clear();
    passwordHash_ = coder.decodeStringForKey(QStringLiteral("password"));
}

QByteArray AccountModel::archivedData() const
{
    return pf::KeyedArchiver::archivedDataWithRootObject(*this, QLatin1String(kClassName));
}

std::shared_ptr<AccountModel> AccountModel::unarchive(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    // The factory hands the unarchiver the shared instance, so decoding refills it instead of
    // making a new object.
    return pf::KeyedUnarchiver::unarchiveObjectWithData<AccountModel>(data, QLatin1String(kClassName),
                                                                      [] { return sharedAccountModel(); });
}

std::shared_ptr<AccountModel> AccountModel::storedAccount()
{
    const QVariant stored = pf::UserDefaults::standardUserDefaults().objectForKey(QLatin1String(kUserKey));
    // A missing key gives an invalid QVariant, and any value that is not bytes is refused here.
    if (stored.typeId() != QMetaType::QByteArray)
        return nullptr;
    return unarchive(stored.toByteArray());
}

bool AccountModel::store() const
{
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    // synchronize runs only when setObject succeeded, and its result is returned.
    if (!defaults.setObject(archivedData(), QLatin1String(kUserKey)))
        return false;
    return defaults.synchronize();
}

void AccountModel::removeStored()
{
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QLatin1String(kUserKey));
    defaults.synchronize();
}
