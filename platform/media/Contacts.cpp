/*
 * A single process-wide address book holds a permission status, the user's prepared answer and a
 * list of people, all behind one mutex. reload reads the "device"/"contacts" settings object and
 * resolves a relative vCard path against the settings file; configure then parses that file and
 * replaces status, answer and people together. requestAccess settles an undecided status from the
 * stored answer and reports the result on a detached thread, and people() hands out a copy only
 * while Authorized. parseVCards is a static line parser that touches no state of the book.
 */
#include "platform/media/Contacts.h"

#include "platform/foundation/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace pf {

namespace {

ContactsAuthorization parseContactsStatus(const QString& s)
{
    if (s == QLatin1String("authorized"))
        return ContactsAuthorization::Authorized;
    if (s == QLatin1String("denied"))
        return ContactsAuthorization::Denied;
    if (s == QLatin1String("restricted"))
        return ContactsAuthorization::Restricted;
    return ContactsAuthorization::NotDetermined;
}

// A value's escapes: \n, \, \; \\ .
QString unescape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits on unescaped ';'.
QStringList components(const QString& v)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            cur += v[i];
            cur += v[++i];
        } else if (v[i] == QLatin1Char(';')) {
            parts << unescape(cur);
            cur.clear();
        } else {
            cur += v[i];
        }
    }
    parts << unescape(cur);
    return parts;
}

}  // namespace

AddressBook& AddressBook::shared()
{
    static AddressBook book;
    return book;
}

AddressBook::AddressBook() { reload(); }

void AddressBook::reload()
{
    QJsonObject o = Config::shared().device().value(QLatin1String("contacts")).toObject();
    const QString file = o.value(QLatin1String("file")).toString();
    if (!file.isEmpty() && QFileInfo(file).isRelative()) {
        const QString settings = Config::shared().loadedPath();
        // Without a loaded settings file a relative name is passed on unchanged.
        if (!settings.isEmpty())
            o.insert(QStringLiteral("file"), QFileInfo(settings).dir().filePath(file));
    }
    configure(o);
}

void AddressBook::configure(const QJsonObject& contacts)
{
    std::vector<ContactPerson> people;
    QFile f(contacts.value(QLatin1String("file")).toString());
    // A missing "file" key or an unopenable file leaves the book empty, without error; parsing
    // happens before the lock is taken.
    if (!f.fileName().isEmpty() && f.open(QIODevice::ReadOnly))
        people = parseVCards(f.readAll());
    std::lock_guard lock(mutex_);
    // Each configure replaces the status, so a decision made by requestAccess is lost on reload.
    status_ = parseContactsStatus(contacts.value(QLatin1String("authorization")).toString());
    answerGranted_ = contacts.value(QLatin1String("answer")).toString() == QLatin1String("granted");
    people_ = std::move(people);
}

void AddressBook::setPeople(std::vector<ContactPerson> people)
{
    std::lock_guard lock(mutex_);
    // The status is left as is, so these people stay hidden unless access is Authorized.
    people_ = std::move(people);
}

void AddressBook::setAuthorizationStatus(ContactsAuthorization status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
}

ContactsAuthorization AddressBook::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion)
{
    bool granted;
    {
        std::lock_guard lock(mutex_);
        // Only an undecided status changes; Restricted and Denied stay and answer false.
        if (status_ == ContactsAuthorization::NotDetermined)
            status_ = answerGranted_ ? ContactsAuthorization::Authorized : ContactsAuthorization::Denied;
        granted = status_ == ContactsAuthorization::Authorized;
    }
    if (!completion)
        return;
    // The phone answers on a thread of its own; the caller's completion hops as it needs.
    std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}

// Returns a copy so callers iterate without holding the lock.
std::vector<ContactPerson> AddressBook::people() const
{
    std::lock_guard lock(mutex_);
    if (status_ != ContactsAuthorization::Authorized)
        return {};
    return people_;
}

std::vector<ContactPerson> AddressBook::parseVCards(const QByteArray& text)
{
    // Unfold: a line break followed by a space or tab continues the line.
    QString all = QString::fromUtf8(text);
    // Line ends are normalised first, CR LF and then lone CR, so unfolding only has to look for
    // "\n " and "\n\t"; each fold drops the break and one whitespace character.
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    all.replace(QLatin1String("\n "), QString());
    all.replace(QLatin1String("\n\t"), QString());

    std::vector<ContactPerson> people;
    bool inCard = false;
    ContactPerson cur;
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Blank lines, lines without a colon and lines starting with one are skipped.
        if (colon <= 0)
            continue;
        // "item1.TEL;TYPE=CELL" -> "TEL"
        QString name = line.left(colon).section(QLatin1Char(';'), 0, 0).toUpper();
        // The part after the last dot is kept, dropping a group prefix such as "item1.".
        name = name.section(QLatin1Char('.'), -1);
        const QString value = line.mid(colon + 1);
        // Names are upper-cased and the value compared without case; a BEGIN inside an open card
        // starts over and drops the unfinished one.
        if (name == QLatin1String("BEGIN") && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
            cur = ContactPerson();
        } else if (!inCard) {
            continue;
        } else if (name == QLatin1String("END")) {
            // END closes the card whatever its value; a card still open when the text ends is
            // dropped.
            people.push_back(cur);
            inCard = false;
        } else if (name == QLatin1String("FN")) {
            // A repeated FN overwrites the earlier one.
            cur.compositeName = unescape(value).trimmed();
        } else if (name == QLatin1String("N")) {
            const QStringList n = components(value);
            // N lists family name first, then given name; missing components read as empty through
            // value().
            cur.lastName = n.value(0).trimmed();
            cur.firstName = n.value(1).trimmed();
        } else if (name == QLatin1String("TEL")) {
            const QString tel = unescape(value).trimmed();
            if (!tel.isEmpty())
                cur.phoneNumbers << tel;
        }
    }
    return people;
}

}  // namespace pf
