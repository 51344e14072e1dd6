#pragma once
// The phone's address book. The stand-in reads its permission and people from the
// settings file's "device"/"contacts" object:
//   { "authorization": "notDetermined" | "restricted" | "denied" | "authorized",
//     "answer": "granted" | "denied"     (what the user answers when asked),
//     "file": "contacts.vcf"             (a vCard file; relative to the settings file) }
// The access request answers on another thread, as the phone may.
//
//   auto& book = pf::AddressBook::shared();
//   if (book.authorizationStatus() == pf::ContactsAuthorization::NotDetermined)
//       book.requestAccess([](bool granted) { /* any thread */ });
//   for (const pf::ContactPerson& p : book.people()) ...

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace pf {

enum class ContactsAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct ContactPerson {
    QString compositeName;  // the vCard's FN; empty when it has none
    QString firstName;      // from N (family;given;...)
    QString lastName;
    QStringList phoneNumbers;  // TEL values as written, in order
};

class AddressBook {
public:
    static AddressBook& shared();
    // Reads the settings' "device"/"contacts" object again.
    void reload();
    // Tests give the device directly (same shape as the settings object; "file" may be
    // absolute) or the people themselves.
    void configure(const QJsonObject& contacts);
    void setPeople(std::vector<ContactPerson> people);
    void setAuthorizationStatus(ContactsAuthorization status);

    ContactsAuthorization authorizationStatus() const;
    // Asks the user when not yet decided; `completion` gets the answer on a thread of its
    // own (decided states answer at once, there too).
    void requestAccess(std::function<void(bool granted)> completion);
    // Everybody in the address book, in its order; nobody unless access was granted.
    std::vector<ContactPerson> people() const;

    // The people of a vCard file's text (folded lines, escaped values; unknown
    // properties skipped).
    static std::vector<ContactPerson> parseVCards(const QByteArray& text);

private:
    AddressBook();
    mutable std::mutex mutex_;
    ContactsAuthorization status_ = ContactsAuthorization::NotDetermined;
    bool answerGranted_ = false;
    std::vector<ContactPerson> people_;
};

}  // namespace pf
