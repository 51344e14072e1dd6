#pragma once
// One press of "提交": the photos as they stood at the press, each uploaded to the
// object store under its own key with a token fetched for it, then the question sent
// to "addQuestionjk" with the photos' addresses in grid order. A failed token,
// upload or send ends it with nothing (more) sent; photos deleted or added in the
// form meanwhile change nothing of it.
//
//   submission_ = QuestionSubmission::start(question, photos, [this](bool ok) { ... });
//
// `finished` runs once, on the main queue. Dropping the submission cancels what runs.

#include "platform/net/RequestOwner.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pf {
class ObjectStoreUploadManager;
}

class QuestionSubmission : public std::enable_shared_from_this<QuestionSubmission> {
public:
    struct Question {
        std::optional<QString> topic;  // the tag's name
        QString uid;
        std::optional<QString> addr;  // the place, when the user added it
        QString detail;
        QString title;
    };
    using Finished = std::function<void(bool ok)>;

    static std::shared_ptr<QuestionSubmission> start(Question question, const std::vector<QImage>& photos,
                                                     Finished finished);
    ~QuestionSubmission();

    // "/<uid>-<seconds>-<random>-<index>": the user and a random part keep keys of
    // different users, and of two presses within one second, apart.
    static QString uploadKey(const QString& uid, qint64 seconds, const QString& random, int index);
    // The body sent to "addQuestionjk"; "image" only with photos.
    static QJsonObject body(const Question& q, const QString& imageList);

private:
    QuestionSubmission(Question question, Finished finished);
    void uploadPhoto(int index, const QByteArray& jpeg, const QString& key);
    void uploaded(int index, const QString& address);
    void send(const QString& imageList);
    void fail();
    void finish(bool ok);

    Question question_;
    Finished finished_;
    std::vector<QString> addresses_;  // by grid index
    int done_ = 0;
    bool over_ = false;
    pf::RequestOwner requests_;
    std::unique_ptr<pf::ObjectStoreUploadManager> uploads_;
};
