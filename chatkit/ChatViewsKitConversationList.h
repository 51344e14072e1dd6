#pragma once
// The kit's conversation list: rows from the engine's store for the types shown,
// pinned first, then newest; round portrait, title, digest, time and unread badge.
// Kept current on every received message, receipt, recall and late name, and each
// time the list is about to show. Subclasses choose the types and fill the hooks.

#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class ChatViewsKit;
class ZVConversation;
class ZVMessageContent;
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ChatViewsKitConversationModel {
public:
    static std::shared_ptr<ChatViewsKitConversationModel> fromConversation(const ZVConversation& c);

    int conversationType = 0;
    QString targetId;
    QString conversationTitle;  // the store's; the row shows the source's name for a person
    int unreadMessageCount = 0;
    bool isTop = false;
    qint64 sentTime = 0;
    qint64 receivedTime = 0;
    QString objectName;
    std::shared_ptr<ZVMessageContent> lastestMessage;
    QString draft;
    QString senderUserId;

    // The last message's time as its conversation shows it (ms): when it was sent, which
    // for a message kept on the server is long before it arrived here.
    qint64 time() const { return sentTime > 0 ? sentTime : receivedTime; }
};

// A red round badge with the unread count ("99+" above 99); hidden at 0.
class ChatViewsKitBadgeView : public ui::View {
public:
    explicit ChatViewsKitBadgeView(QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setCount(int count);
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    QString text_;
};

class ChatViewsKitConversationCell : public ui::TableViewCell {
public:
    static constexpr double kHeight = 70;
    ChatViewsKitConversationCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    ui::ImageView* portraitView() const { return portrait_; }
    ui::Label* titleLabel() const { return title_; }
    ui::Label* digestLabel() const { return digest_; }
    ui::Label* timeLabel() const { return time_; }
    ChatViewsKitBadgeView* badgeView() const { return badge_; }
    // The row the cell shows now.
    std::shared_ptr<ChatViewsKitConversationModel> model() const { return model_; }
    void setModel(std::shared_ptr<ChatViewsKitConversationModel> model);
    void layoutSubviews() override;

private:
    ui::ImageView* portrait_;
    ui::Label* title_;
    ui::Label* digest_;
    ui::Label* time_;
    ChatViewsKitBadgeView* badge_;
    std::shared_ptr<ChatViewsKitConversationModel> model_;
};

class ChatViewsKitConversationList : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    using Model = std::shared_ptr<ChatViewsKitConversationModel>;

    // `kit`: names, titles and the engine's store come from it.
    explicit ChatViewsKitConversationList(std::shared_ptr<ChatViewsKit> kit);
    ~ChatViewsKitConversationList() override;
    const std::shared_ptr<ChatViewsKit>& kit() const { return kit_; }

    // The conversation types listed (default: private only).
    void setDisplayConversationTypes(const QList<int>& types);
    QList<int> displayConversationTypes() const { return types_; }
    // Shown inside the list's view while it has no rows (the list takes it).
    void setEmptyConversationView(ui::View* view);
    ui::View* emptyConversationView() const { return empty_; }

    ui::TableView* conversationListTableView();
    // The rows in display order; a subclass may change them and reload the table.
    QList<Model>& conversationListDataSource() { return rows_; }

    // Reads the rows from the store again and reloads the table.
    void refreshConversationTableViewIfNeeded();

    // ---- hooks (main thread) ---------------------------------------------------------------
    // A row tapped (`conversationModelType` is the row's conversation type).
    virtual void onSelectedTableRow(int conversationModelType, const Model& model, const ui::IndexPath& indexPath);
    // Before a row's cell shows; cells are reused for other rows.
    virtual void willDisplayConversationTableCell(ChatViewsKitConversationCell* cell, const ui::IndexPath& indexPath);
    // Each received message (object: the ZVMessage). The kit's own: the rows are read again.
    virtual void didReceiveMessageNotification(const pf::Notification& notification);

    // Table.
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    // A conversation by its type and peer: a press held on it stays while it stays in place.
    QString keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void scheduleRefresh();
    void fill(ChatViewsKitConversationCell* cell, const Model& model);
    void refillShownRows();
    void updateEmptyView();

    const std::shared_ptr<ChatViewsKit> kit_;
    QList<int> types_{ZVConversationType::Private};
    QList<Model> rows_;
    QPointer<ui::TableView> table_;
    QPointer<ui::View> empty_;
    bool refreshQueued_ = false;
};
