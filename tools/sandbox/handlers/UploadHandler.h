#pragma once
// Uploads. The upload host takes object-store uploads (a POST form with "token", "key"
// and "file"; the token is the user's own upload token), keeps each file on disk under
// its checked key, owned by its user and never replaced by another, within the user's
// quota and the store's, and serves it back by GET. "Question"/"mobileUplodejk" hands a
// signed-in user that token and the upload host ("bucketDomain").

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
    // The asking user's upload token and the upload host (none without a service token).
    StubReply tokenReply(const LoggedRequest& r);

private:
    StubReply store(const LoggedRequest& r);
    std::optional<StubReply> stored(const LoggedRequest& r) const;

    State& state_;
    struct Stored {
        QString owner;
        qint64 size = 0;
    };
    // Under the state's lock.
    std::map<QString, Stored> uploads_;  // by checked key; the bytes are files in dir_
    qint64 bytes_ = 0;
    std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace sandbox
