#pragma once
// Texts the user sent while the engine had no store to hold them yet (while it connects,
// or after a connect that failed): kept in a file of the app's home, in the order written,
// until the user's store takes them, so that neither a screen's closing nor the end of the
// process loses one. Each has an id of its own below kFirstId, which the app holds as the
// message's id meanwhile. Safe to use from any thread.

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

class ZVOutbox {
public:
    // Ids of kept texts: kFirstId, kFirstId - 1, ... (never a row's, nor -1 "not stored").
    static constexpr qint64 kFirstId = -1000000;

    struct Text {
        qint64 id = 0;
        int type = 0;
        QString targetId;
        QString objectName;
        QString senderId;  // empty when written before the user was known
        QByteArray storedBody;
        QByteArray sentBody;
        qint64 time = 0;      // when written (ms since the epoch): the row's sent time
        bool failed = false;  // told failed: goes again only when the user sends it again
    };

    // Reads what an earlier run kept at `path` (a file that does not read is set aside).
    explicit ZVOutbox(QString path);

    // Kept (on the disk) before it returns; its id, or nullopt when the file could not be
    // written (nothing kept).
    std::optional<qint64> keep(Text text);
    // Every text not yet failed is failed now; their ids.
    std::vector<qint64> failAll();
    // False when the id is not kept.
    bool remove(qint64 id);
    std::vector<Text> texts() const;
    // A conversation's, oldest first.
    std::vector<Text> textsOf(int type, const QString& targetId) const;
    std::optional<Text> text(qint64 id) const;
    static bool isKeptId(qint64 id) { return id <= kFirstId; }

private:
    bool save(const std::vector<Text>& texts) const;

    QString path_;
    mutable std::mutex mutex_;
    std::vector<Text> texts_;
    qint64 nextId_ = kFirstId;
};
