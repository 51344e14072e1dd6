#pragma once
// Uploads. The upload host takes object-store uploads (a POST form with "token", "key"
// and "file"; the token is the user's own upload token), keeps each file on disk under
// its checked key, owned by its user and never replaced by another, within the user's
// quota and the store's, and serves it back by GET. "Question"/"mobileUplodejk" hands a
// signed-in user that token and the upload host ("bucketDomain"). With a state file the
// store is a folder beside it, with its owners: what was uploaded outlives a restart.

#include "tools/sandbox/State.h"

#include <QTemporaryDir>

#include <map>
#include <memory>

namespace sandbox {

class UploadHandler : public Handler {
public:
    explicit UploadHandler(State& state);
    ~UploadHandler() override;

    std::optional<StubReply> handle(const LoggedRequest& r) override;
    // A request to the upload host.
    StubReply serve(const LoggedRequest& r);
    // Why the kept uploads' owners cannot be read (empty when they could, or there are
    // none): the sandbox does not start on them, and nothing is written over them.
    const QString& unreadable() const { return unreadable_; }
    // The asking user's upload token and the upload host (none without a service token).
    StubReply tokenReply(const LoggedRequest& r);

private:
    StubReply store(const LoggedRequest& r);
    std::optional<StubReply> stored(const LoggedRequest& r) const;
    QString filePath(const QString& name) const;
    // The owners of the files kept, read at start and written after each upload.
    void readOwners();
    void writeOwners() const;

    State& state_;
    struct Stored {
        QString owner;
        qint64 size = 0;
    };
    // Under the state's lock.
    std::map<QString, Stored> uploads_;  // by checked key; the bytes are files in dir_
    qint64 bytes_ = 0;
    std::unique_ptr<QTemporaryDir> temporary_;  // without a state file
    QString dir_;                               // the files' folder
    bool valid_ = false;
    QString unreadable_;
};

}  // namespace sandbox
