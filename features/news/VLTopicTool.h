#pragma once
// The news cache: news rows kept in "topic.sqlite" (table "t_topic") in Documents, so a
// feed can show stored rows before it asks the server. One row per news id; ids order
// as numbers. Every statement binds its values. Failures are logged and read as "no
// rows" or "nothing stored". Main thread only.

#include "features/news/ReDianModel.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <vector>

class VLTopicTool {
public:
    static constexpr int kPageSize = 15;

    // <Documents>/topic.sqlite
    static QString databasePath();

    // Opens the file anew and makes the table when missing. Also run on first use.
    static bool creatTable();
    // Closes the handle and deletes the file (the feed starts a fresh cache with
    // creatTable() after this).
    static bool removeStore();

    // At most kPageSize items, highest news id first. `params` may hold "since_id"
    // (items above it) or "max_id" (items at or below it); a value that is not a
    // whole number matches nothing.
    static std::vector<ReDianModelPtr> topicWithParams(const QVariantMap& params = {});
    // Stores the items in order, replacing a stored item of the same id. All or nothing.
    static bool saveTopics(const std::vector<ReDianModelPtr>& topics);

    // The stored form of one item: its six texts as a JSON object. Decoding checks the
    // shape and gives nullptr for anything else.
    static QByteArray encodeTopic(const ReDianModel& topic);
    static ReDianModelPtr decodeTopic(const QByteArray& data);
};
