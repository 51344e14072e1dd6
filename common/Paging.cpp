#include "common/Paging.h"

#include "platform/foundation/Json.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/ScrollView.h"

#include <QDebug>
#include <QJsonArray>

#include <cmath>

ListPager::Options ListPager::byTime(Prompt prompt, const QString& promptText)
{
    Options o;
    o.cursorKey = QStringLiteral("time");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.firstFooter = FirstFooter::HideWhenNoMore;
    o.laterFooter = LaterFooter::NoMore;
    o.prompt = prompt;
    if (!promptText.isNull())
        o.promptText = promptText;
    return o;
}

ListPager::Options ListPager::byTime(const QString& rowsKey, const QString& rowCursorKey, Prompt prompt,
                                     const QString& promptText)
{
    Options o = byTime(prompt, promptText);
    o.rowsKey = rowsKey;
    o.rowCursorKey = rowCursorKey;
    return o;
}

ListPager::ListPager(ui::ScrollView* list, Options options)
    : list_(list), options_(std::move(options)), manager_(pf::HTTPSessionManager::manager())
{ }

ListPager::~ListPager()
{
    manager_->cancelAllOperations();
    if (!list_)
        return;
    // The controls live with the list, which may outlast this pager.
    if (auto* h = list_->refreshHeader())
        h->setRefreshingAction({});
    if (auto* f = list_->loadMoreFooter())
        f->setRefreshingAction({});
}

void ListPager::install()
{
    if (!list_)
        return;
    if (options_.header) {
        auto* header = ui::RefreshHeader::headerWithAction([this] { loadFirstPage(); });
        header->setAutomaticallyChangeAlpha(true);
        list_->setRefreshHeader(header);
    }
    if (!options_.refreshOnly)
        list_->setLoadMoreFooter(ui::LoadMoreFooter::footerWithAction([this] { loadNextPage(); }));
    if (options_.prompt != Prompt::None && !prompt_) {
        prompt_ = new ui::Label(list_);
        prompt_->setFrame({0, 0, list_->width(), 100});
        prompt_->setText(options_.promptText);
        prompt_->setTextColor(ui::Color::lightGrayColor());
        prompt_->setTextAlignment(ui::TextAlignment::Center);
        prompt_->setHidden(true);
    }
}

void ListPager::beginRefreshing()
{
    if (list_ && list_->refreshHeader())
        list_->refreshHeader()->beginRefreshing();
    else
        loadFirstPage();
}

bool ListPager::isLoadingFirstPage() const
{
    return firstTask_ && !firstTask_->isFinished() && !firstTask_->isCancelled();
}
bool ListPager::isLoadingNextPage() const { return nextTask_ && !nextTask_->isFinished() && !nextTask_->isCancelled(); }

void ListPager::endHeader()
{
    if (list_ && list_->refreshHeader())
        list_->refreshHeader()->endRefreshing();
}

void ListPager::endFooter()
{
    // Also takes the footer out of its no-more state: after a pull-down it loads again.
    if (list_ && list_->loadMoreFooter())
        list_->loadMoreFooter()->endRefreshing();
}

void ListPager::loadFirstPage()
{
    endFooter();
    // A newer first page replaces whatever was on its way: old rows and cursors must
    // not land on top of it.
    if (firstTask_)
        firstTask_->cancel();
    if (nextTask_)
        nextTask_->cancel();
    send(true);
}

void ListPager::loadNextPage()
{
    if (options_.refreshOnly)
        return;
    if (isLoadingFirstPage()) {
        // The rows are about to be replaced; a page after the old ones would not fit.
        endFooter();
        return;
    }
    if (!cursor_) {
        if (list_ && list_->loadMoreFooter())
            list_->loadMoreFooter()->endRefreshingWithNoMoreData();
        return;
    }
    if (isLoadingNextPage())
        return;
    endHeader();
    send(false);
}

void ListPager::send(bool firstPage)
{
    if (!request_) {
        failed(firstPage);
        return;
    }
    const QString sent = firstPage ? options_.firstCursor : *cursor_;
    const PageRequest r = request_(sent, firstPage);
    // What a reply shows (the cut notice, an error) belongs to the list's screen.
    auto ok = [this, firstPage, sent](const QJsonValue& reply, const pf::ReplyInfo& info) {
        ui::RaisedBy scope(list_.data());
        finished(firstPage, reply, info, sent);
    };
    auto fail = [this, firstPage](const pf::HTTPError& e) {
        qDebug() << "page request failed:" << e.message;
        ui::RaisedBy scope(list_.data());
        failed(firstPage);
    };
    auto task = r.method == PageRequest::Method::GET ? manager_->GET(r.url, r.body, ok, fail)
                                                     : manager_->POST(r.url, r.body, ok, fail);
    (firstPage ? firstTask_ : nextTask_) = task;
}

void ListPager::failed(bool firstPage)
{
    if (firstPage)
        endHeader();
    else
        endFooter();
    if (failed_)
        failed_(firstPage);
}

bool isListReply(const QJsonValue& reply) { return reply.isObject() && !reply.toObject().isEmpty(); }

pf::HTTPSessionManager::Success listReply(pf::HTTPSessionManager::Success success,
                                          pf::HTTPSessionManager::Failure failure)
{
    return readingList(sayingWhenCut(std::move(success)), std::move(failure));
}

pf::HTTPSessionManager::Success readingList(pf::HTTPSessionManager::Success success,
                                            pf::HTTPSessionManager::Failure failure)
{
    return [success = std::move(success), failure = std::move(failure)](const QJsonValue& reply,
                                                                        const pf::ReplyInfo& info) {
        if (isListReply(reply)) {
            success(reply, info);
            return;
        }
        pf::HTTPError e;
        e.kind = pf::HTTPError::Kind::Parse;
        e.statusCode = 200;
        e.message = QStringLiteral("a reply with no list in it");
        if (failure)
            failure(e);
    };
}

QString cutNoticeText() { return QStringLiteral("只显示前%1条！").arg(pf::HTTPSessionManager::kMaxArrayElements); }

void showCutNotice() { ui::ProgressHUD::showInfo(cutNoticeText()); }

pf::HTTPSessionManager::Success sayingWhenCut(pf::HTTPSessionManager::Success success)
{
    return [success = std::move(success)](const QJsonValue& reply, const pf::ReplyInfo& info) {
        ui::RaisedBy::Trace acted;
        if (success)
            success(reply, info);
        // After the rows: the screen may end its own spinner first. The notice is that
        // screen's.
        ui::RaisedBy scope(acted.view());
        if (info.cut && ui::ProgressHUD::kind() != ui::HUDKind::Error)
            showCutNotice();
    };
}

QString countText(qsizetype keptRows, bool cut, const QString& replyTotal)
{
    bool ok = false;
    const qint64 total = replyTotal.trimmed().toLongLong(&ok);
    if (ok && total >= keptRows)
        return QString::number(total);
    return cut ? QStringLiteral("%1+").arg(keptRows) : QString::number(keptRows);
}

bool ListPager::rowsCameWhole(const QJsonObject& reply) const
{
    // Rows short of the bound came whole: what was cut is something else of the reply.
    return !options_.rowsKey.isEmpty() &&
           reply.value(options_.rowsKey).toArray().size() < pf::HTTPSessionManager::kMaxArrayElements;
}

std::optional<QString> ListPager::cursorAfterCut(const QJsonObject& reply) const
{
    const QJsonArray rows = reply.value(options_.rowsKey).toArray();
    if (rowsCameWhole(reply))
        return std::nullopt;
    if (nextCursor_)
        return nextCursor_(reply);
    if (rows.isEmpty() || options_.rowCursorKey.isEmpty())
        return std::nullopt;
    return readCursor(rows.last().toObject().value(options_.rowCursorKey));
}

void ListPager::finished(bool firstPage, const QJsonValue& value, const pf::ReplyInfo& info, const QString& sentCursor)
{
    if (!isListReply(value)) {
        failed(firstPage);
        return;
    }
    const QJsonObject reply = value.toObject();
    // The rows go in first: a list that pages on from its last row reads it here.
    const int rows = apply_ ? apply_(reply, firstPage) : 0;
    const int added = firstPage ? rows : rows - shownRows_;
    shownRows_ = rows;
    if (!options_.refreshOnly) {
        if (firstPage)
            sentCursors_.clear();
        sentCursors_.insert(sentCursor);
        const QJsonValue flag = reply.value(options_.hasMoreKey);
        hasMore_ = options_.hasMoreReading == HasMoreReading::Boolean ? readBoolean(flag) : readIntegerOne(flag);
        std::optional<QString> afterCut = info.cut ? cursorAfterCut(reply) : std::nullopt;
        if (afterCut) {
            // The rows past the bound were never read: they come with the next page.
            cursor_ = std::move(afterCut);
            hasMore_ = true;
        } else {
            cursor_ = nextCursor_ ? nextCursor_(reply) : readCursor(reply.value(options_.cursorKey));
            if (info.cut) {
                showCutNotice();
                // The reply's own cursor would skip the rows past the bound for good: a list
                // that cannot go on from its last kept row stops there.
                if (!rowsCameWhole(reply)) {
                    cursor_.reset();
                    hasMore_ = false;
                }
            }
        }
        // A cursor sent before would fetch a page already shown, and a page that
        // brought nothing new would be followed by the same again: both end the paging.
        if ((cursor_ && sentCursors_.contains(*cursor_)) || (!firstPage && added <= 0)) {
            cursor_.reset();
            hasMore_ = false;
        }
    } else if (info.cut) {
        showCutNotice();
    }
    if (firstPage) {
        endHeader();
        if (prompt_) {
            const bool show =
                options_.prompt == Prompt::NoRows ? rows == 0 : readBoolean(reply.value(options_.promptFlagKey));
            prompt_->setHidden(!show);
        }
    }
    if (!list_ || options_.refreshOnly)
        return;
    auto* footer = list_->loadMoreFooter();
    if (!footer)
        return;
    if (firstPage && options_.firstFooter == FirstFooter::Untouched)
        return;
    if (hasMore_) {
        footer->endRefreshing();
        return;
    }
    footer->endRefreshingWithNoMoreData();
    if (firstPage || options_.laterFooter == LaterFooter::HideWhenNoMore)
        footer->setHidden(true);
}

bool ListPager::readBoolean(const QJsonValue& v) { return pf::json::toBool(v); }

bool ListPager::readIntegerOne(const QJsonValue& v) { return pf::json::toInteger(v) == 1; }

std::optional<QString> ListPager::readCursor(const QJsonValue& v)
{
    if (v.isString()) {
        const QString s = v.toString();
        if (s.isEmpty())
            return std::nullopt;
        return s;
    }
    // Numbers as the service writes them ("12", "1.5"); flags and containers are no cursor.
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return pf::json::toString(v);
    return std::nullopt;
}

void ListPager::setFailureMessage(const QString& text)
{
    setFailed([text](bool) { ui::ProgressHUD::showError(text); });
}

std::optional<bool> ToggleAnswers::after(const QString& id, quint64 asked) const
{
    const auto it = answers_.constFind(id);
    if (it == answers_.constEnd() || it->at < asked)
        return std::nullopt;
    return it->on;
}

void ToggleAnswers::firstPageApplied(quint64 asked)
{
    answers_.removeIf([asked](const auto& it) { return it.value().at < asked; });
}
