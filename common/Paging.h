#pragma once
// Paging of a list by a cursor taken from the last reply. The pager owns the cursor,
// the has-more flag, the refresh header and load-more footer states and the order of
// replies; the screen builds the request for a cursor and maps the rows.
//
//   // member: std::unique_ptr<ListPager> pager_;
//   ListPager::Options o;
//   o.cursorKey = "leastTimestamp";           // read from every reply
//   o.hasMoreKey = "hasMore";                 // or "hasmore"
//   o.laterFooter = ListPager::LaterFooter::NoMore;
//   pager_ = std::make_unique<ListPager>(tableView, o);
//   pager_->setRequest([this](const QString& cursor, bool /*firstPage*/) {
//       return PageRequest::post(pf::mainApiURL("Question", "questionTagjk",
//           {{"tagid", ncrid_}, {"limit", "10"}, {"created", cursor}}));
//   });
//   pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
//       if (firstPage) rows_.clear();
//       ... append the mapped reply.value("timeline") ...
//       tableView->reloadData();
//       return int(rows_.size());                // rows now shown
//   });
//   pager_->install();                           // header and footer
//   pager_->beginRefreshing();                   // first page now
//
// Only the latest first page and the later pages sent after it apply their replies; a
// later page is never sent without a cursor or while a first page is on its way.
// Failures end only the spinner that started the request; setFailed() hears of them.
// A reply whose cursor was already sent since the last first page, or a later page
// that adds no row, ends the paging (no more).
//
// A reply cut at the manager's array bound (pf::ReplyInfo::cut) holds only the first
// rows of its page: its own cursor would skip the rest for good. With `rowsKey` and
// `rowCursorKey` set (or a NextCursor) the next page starts after the last row kept,
// and more is assumed; otherwise the list stops at its last kept row and says it shows
// only part (showCutNotice()).

#include "platform/net/HTTPSessionManager.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class Label;
class ScrollView;
}  // namespace ui

// The one rule by which every list reads a reply: a JSON object with something in it.
// An empty body, an array, a number or {} is a failed load that the list tells of,
// never an empty list.
bool isListReply(const QJsonValue& reply);
// A list request's success callback: a reply that breaks the rule goes to `failure`
// instead, as an unreadable body.
// A reply cut at the bound also shows the cut notice, once the rows are in.
pf::HTTPSessionManager::Success listReply(pf::HTTPSessionManager::Success success,
                                          pf::HTTPSessionManager::Failure failure);
// The same rule, without the notice: for a list whose cut is told where its rows are offered.
pf::HTTPSessionManager::Success readingList(pf::HTTPSessionManager::Success success,
                                            pf::HTTPSessionManager::Failure failure);

// What a list cut at the reply bound says: only its first rows show.
QString cutNoticeText();
void showCutNotice();
// `success`, then the cut notice when the reply was cut (an error it shows stays).
pf::HTTPSessionManager::Success sayingWhenCut(pf::HTTPSessionManager::Success success);
// A count for a list whose reply may have been cut: the reply's own total when it
// gives one (not below the rows kept), else the rows kept, marked "+" when the reply
// was cut (more exist than are counted).
QString countText(qsizetype keptRows, bool cut, const QString& replyTotal = QString());

struct PageRequest {
    enum class Method { GET, POST };
    Method method = Method::POST;
    QUrl url;
    QJsonObject body;  // POST: a JSON body when not empty; GET: added to the query

    static PageRequest get(const QUrl& url, const QJsonObject& query = {}) { return {Method::GET, url, query}; }
    static PageRequest post(const QUrl& url, const QJsonObject& body = {}) { return {Method::POST, url, body}; }
};

class ListPager {
public:
    // How the has-more flag is read: as a truth value (pf::json::toBool) or as an
    // integer that must equal 1 (pf::json::toInteger). A missing flag reads as no more.
    enum class HasMoreReading { Boolean, IntegerOne };
    // What a first page does with the footer once its rows are in.
    enum class FirstFooter {
        Untouched,       // the flag is only recorded; the footer stays ready
        HideWhenNoMore,  // more: ready; no more: no-more state and hidden
    };
    // What a later page does with the footer.
    enum class LaterFooter {
        NoMore,          // more: ready; no more: no-more state, still shown
        HideWhenNoMore,  // more: ready; no more: no-more state and hidden
    };
    // When the empty-list prompt shows after a first page.
    enum class Prompt {
        None,       // never
        NoRows,     // the list is empty
        ReplyFlag,  // the reply's `promptFlagKey` reads true
    };

    struct Options {
        QString cursorKey = QStringLiteral("leastTimestamp");
        QString firstCursor = QStringLiteral("0");
        QString hasMoreKey = QStringLiteral("hasMore");
        HasMoreReading hasMoreReading = HasMoreReading::Boolean;
        FirstFooter firstFooter = FirstFooter::HideWhenNoMore;
        LaterFooter laterFooter = LaterFooter::NoMore;
        Prompt prompt = Prompt::None;
        QString promptText = QStringLiteral("暂无数据！");
        QString promptFlagKey = QStringLiteral("kong");
        bool header = true;        // a pull-down header loads the first page
        bool refreshOnly = false;  // one-shot list: no footer, no cursor
        // The reply's array of rows and the field of a row that is its cursor: a page
        // cut at the reply bound goes on after its last kept row.
        QString rowsKey;
        QString rowCursorKey;
    };
    // The user's follow and favourite lists (and own questions): cursor and flag under
    // "time" and "hasmore", the footer hidden once a first page holds everything and
    // left saying so after a later one. A null `promptText` keeps the default prompt.
    static Options byTime(Prompt prompt = Prompt::None, const QString& promptText = QString());
    // The same, with the rows under `rowsKey` whose field `rowCursorKey` is their cursor.
    static Options byTime(const QString& rowsKey, const QString& rowCursorKey, Prompt prompt = Prompt::None,
                          const QString& promptText = QString());

    using Request = std::function<PageRequest(const QString& cursor, bool firstPage)>;
    // Maps the reply's rows (replacing them on a first page) and reloads the list;
    // returns the number of rows now shown.
    using Apply = std::function<int(const QJsonObject& reply, bool firstPage)>;
    using Failed = std::function<void(bool firstPage)>;
    // The next page's cursor from the list itself (say its last row), asked once the
    // reply's rows are in; no value ends the paging. Without it the reply's `cursorKey`
    // gives the cursor. Either way a cursor sent before, or a page adding no row, ends it.
    using NextCursor = std::function<std::optional<QString>(const QJsonObject& reply)>;

    ListPager(ui::ScrollView* list, Options options);
    ListPager(ui::ScrollView* list) : ListPager(list, Options{}) { }
    ~ListPager();  // cancels what is on its way; the list's controls stop calling it
    ListPager(const ListPager&) = delete;
    ListPager& operator=(const ListPager&) = delete;

    void setRequest(Request r) { request_ = std::move(r); }
    void setApply(Apply a) { apply_ = std::move(a); }
    void setFailed(Failed f) { failed_ = std::move(f); }
    // Every failed page, the pull-down's and the load-more's alike, shows `text` in
    // the error HUD; the rows stay as they were.
    void setFailureMessage(const QString& text);
    void setNextCursor(NextCursor c) { nextCursor_ = std::move(c); }

    // Gives the list its header (unless `header` is off), its footer (unless
    // `refreshOnly`) and, with a prompt rule, the hidden prompt label at its top.
    void install();
    // Starts the header (which loads the first page), or loads it directly when the
    // list has no header.
    void beginRefreshing();
    // The first page, as a pull-down does.
    void loadFirstPage();
    // The next page, as the footer does.
    void loadNextPage();

    bool hasCursor() const { return cursor_.has_value(); }
    QString cursor() const { return cursor_.value_or(QString()); }
    bool hasMore() const { return hasMore_; }
    bool isLoadingFirstPage() const;
    bool isLoadingNextPage() const;
    ui::Label* promptLabel() const { return prompt_; }

    // The readings, for screens that read other flags the same way.
    static bool readBoolean(const QJsonValue& v);
    static bool readIntegerOne(const QJsonValue& v);
    // A cursor value as request text; nothing when it is missing, empty or not text
    // or a number.
    static std::optional<QString> readCursor(const QJsonValue& v);

private:
    void send(bool firstPage);
    void finished(bool firstPage, const QJsonValue& reply, const pf::ReplyInfo& info, const QString& sentCursor);
    // After a cut reply: the cursor after its last kept row, if the rows tell it.
    std::optional<QString> cursorAfterCut(const QJsonObject& reply) const;
    // Whether a cut reply's rows are known to have come whole (something else was cut).
    bool rowsCameWhole(const QJsonObject& reply) const;
    void failed(bool firstPage);
    void endHeader();
    void endFooter();

    QPointer<ui::ScrollView> list_;
    Options options_;
    Request request_;
    Apply apply_;
    Failed failed_;
    NextCursor nextCursor_;
    std::shared_ptr<pf::HTTPSessionManager> manager_;
    std::shared_ptr<pf::HTTPTask> firstTask_;
    std::shared_ptr<pf::HTTPTask> nextTask_;
    std::optional<QString> cursor_;
    QSet<QString> sentCursors_;  // answered since the last first page, that one's included
    int shownRows_ = 0;          // as the last apply counted them
    bool hasMore_ = false;
    QPointer<ui::Label> prompt_;
};

// What a list's toggles (a follow, a favourite) were answered, by row id, held over the pages
// asked for before the answers came: such a page may have been made before the toggle
// reached the service, and says the opposite.
class ToggleAnswers {
public:
    // A page of the list is asked for now: its stamp, for after().
    quint64 pageAsked() { return ++moments_; }
    // The service answered that the row `id` is now on (followed) or off.
    void answered(const QString& id, bool on) { answers_.insert(id, Answer{on, ++moments_}); }
    // What an answer that came after the page stamped `asked` told of `id`.
    std::optional<bool> after(const QString& id, quint64 asked) const;
    // A first page stamped `asked` applied: the answers before it are in it.
    void firstPageApplied(quint64 asked);

private:
    struct Answer {
        bool on = false;
        quint64 at = 0;
    };
    QHash<QString, Answer> answers_;
    quint64 moments_ = 0;
};

// Appends the rows whose id the list does not show yet: an overlapping or stuck
// cursor must not show a row twice. Returns the number appended. Rows without an id
// are all kept.
template <typename Row, typename IdOf>
int appendUnseen(std::vector<Row>& shown, const std::vector<Row>& incoming, IdOf idOf)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(shown.size() + incoming.size()));
    for (const auto& r : shown)
        ids.insert(idOf(r));
    int added = 0;
    for (const auto& r : incoming) {
        const QString id = idOf(r);
        if (!id.isEmpty() && ids.contains(id))
            continue;
        ids.insert(id);
        shown.push_back(r);
        ++added;
    }
    return added;
}

// A page's rows into the list: a first page replaces them as the reply has them, a
// later page appends the ones not shown yet. Returns the number of rows now shown.
template <typename Row, typename IdOf>
int takePage(std::vector<Row>& shown, std::vector<Row> incoming, bool firstPage, IdOf idOf)
{
    if (firstPage)
        shown = std::move(incoming);
    else
        appendUnseen(shown, incoming, idOf);
    return int(shown.size());
}
