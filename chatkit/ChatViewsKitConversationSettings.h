#pragma once
// A conversation's settings, opened from the conversation screen's bar button:
// - private: starts a discussion with the peer and others picked among the user's
//   friends (the kit's friends provider; the private-chat peers without one);
// - discussion: its members, adding some, its name (40 UTF-16 units at most), quitting;
// - group: its name and "退出群组".
// Names come from the kit's user-info cache; a late one redraws the header or rows it
// names. A finished action that leaves the conversation returns to the stack's first screen.

#include "chatkit/ChatViewsKit.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class ZVDiscussion;

// Picks users among candidates (ids); "确定" hands the chosen ones over and goes back,
// once at least `fewest` are chosen (0: a discussion started with a private chat's peer
// needs nobody more). `members` are those in the discussion (to be), its creator too, as
// the server counts them; candidates among them are listed marked "已加入" and cannot be
// picked; with the members, no more than kMostMembers are chosen (a pick past it says
// so), and a discussion already full is told so instead of a picker (`offer`). The
// candidates are a table's rows, built as they come near the screen; a late name redraws
// the one row it names.
// With nobody to offer, the picker asks the kit's friends loader for the app's friends
// (again on a pull), says "获取失败" when that fails, and offers them once they come; what
// the app says of its list (only its first rows kept) shows when the picker offers it.
class ChatViewsKitMemberPicker : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    static inline const QString kFailedText = QStringLiteral("获取失败");
    static inline const QString kNobodyText = QStringLiteral("没有可以选择的联系人");
    // The most people a discussion holds, those in it already counted: the engine refuses more.
    static constexpr int kMostMembers = ZVDiscussionService::kMaxMembers;
    static inline const QString kFullText = QStringLiteral("讨论组最多%1人，不能再选了").arg(kMostMembers);
    static inline const QString kFullAlreadyText = QStringLiteral("讨论组已满%1人，不能再添加成员").arg(kMostMembers);
    // Pushes `picker` on `nav`; when its discussion has no room left, says so instead.
    static void offer(ui::NavigationController* nav, const std::shared_ptr<ChatViewsKitMemberPicker>& picker);
    // The candidates as they are now, with what the app says of them.
    using Candidates = std::function<ChatViewsKit::Friends()>;
    // `unlisted`: places held by people not among `members` (a creator the engine cannot
    // name yet).
    ChatViewsKitMemberPicker(std::shared_ptr<ChatViewsKit> kit, Candidates candidates,
                             std::function<void(const QStringList&)> done, int fewest = 1, QStringList members = {},
                             int unlisted = 0);
    ChatViewsKitMemberPicker(std::shared_ptr<ChatViewsKit> kit, QStringList candidates,
                             std::function<void(const QStringList&)> done, int fewest = 1, QStringList members = {},
                             int unlisted = 0);
    ~ChatViewsKitMemberPicker() override;
    QStringList candidates() const { return candidates_; }
    QStringList members() const { return members_; }
    // The places taken before any pick: the members and those unlisted.
    int taken() const { return int(memberSet_.size()) + unlisted_; }
    QStringList chosen() const { return chosen_; }
    void toggle(const QString& userId);
    void confirm();
    // One row per candidate: the name at the left inset, a check mark at the right once
    // chosen; a member's row greyed, its mark "已加入" shown.
    struct Row {
        QString userId;
        QPointer<ui::TableViewCell> cell;
        QPointer<ui::Label> name;
        QPointer<ui::View> check;
        QPointer<ui::Label> joined;
    };
    // The rows built now (those near the screen), top to bottom.
    QList<Row> rows() const;
    ui::TableView* tableView() const { return table_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(candidates_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    // Lists the candidates as they are now; true when someone can be picked.
    bool take();
    // Whether `more` chosen would pass the most a discussion holds.
    bool full(int more) const;
    // Asks the app for its friends (the pull-down header's action).
    void askForFriends();
    void friendsAnswered(bool loaded);
    // The footer's word: nobody to pick, or the failed ask.
    void say(const QString& text);
    // Redraws the rows of `userIds` that are built.
    void update(const QStringList& userIds = {});
    void fill(ui::TableViewCell* cell, const QString& userId);
    const std::shared_ptr<ChatViewsKit> kit_;
    Candidates source_;
    QStringList candidates_, members_, chosen_;
    QHash<QString, int> rowOf_;
    QSet<QString> memberSet_;
    std::function<void(const QStringList&)> done_;
    int fewest_;
    int unlisted_;
    bool anyToPick_ = false;
    QPointer<ui::TableView> table_;
};

// The screen is one table (its members, for a discussion, are its rows, built near the
// screen), so that every control is reached by scrolling however many members there are;
// the keyboard never covers the name being edited. It opens at its top, on the members:
// the name takes the keys when tapped.
class ChatViewsKitConversationSettings : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
public:
    static constexpr int kMaxNameLength = 40;  // UTF-16 units
    // How long a new discussion waits for the names of its people it is named after.
    static constexpr long long kNameWaitMs = 3000;
    static inline const QString kCreatingText = QStringLiteral("正在创建讨论组");
    static inline const QString kReadingMembersText = QStringLiteral("正在读取成员…");
    static inline const QString kAddingMembersText = QStringLiteral("正在添加成员…");
    static inline const QString kNameUnchangedText = QStringLiteral("名称未改变");
    static inline const QString kMembersFailedText = QStringLiteral("成员读取失败，请稍后再试");
    // Left, but the store kept the conversation: its row stays in the list.
    static inline const QString kConversationKeptText = QStringLiteral("已退出，会话未能从列表删除");

    ChatViewsKitConversationSettings(std::shared_ptr<ChatViewsKit> kit, int conversationType, const QString& targetId);
    ~ChatViewsKitConversationSettings() override;

    int conversationType() const { return type_; }
    const QString& targetId() const { return targetId_; }
    // The discussion as last read (none before the answer or for other types).
    std::shared_ptr<ZVDiscussion> discussion() const { return discussion_; }
    ui::TextField* nameField() const { return nameField_; }
    ui::TableView* tableView() const { return table_; }
    // The member rows' name labels built now (those near the screen), top to bottom.
    QList<ui::Label*> memberLabels() const;

    // The people a discussion may take: the kit's friends provider's, else the private
    // chats' peers; never the user, each once; with what the app says of its friends.
    ChatViewsKit::Friends offered() const;
    QStringList candidates() const { return offered().ids; }
    // The actions the buttons run. A discussion is named after its people, the user first,
    // once the kit names them all (each id only when nothing names it by kNameWaitMs).
    void startDiscussion(const QStringList& others);
    void addMembers(const QStringList& userIds);
    // 添加成员: the picker, counting the members the discussion holds now (read afresh
    // first) and those added since that the answer may not hold yet.
    void pickMembers();
    void saveName();
    // Asks first (确定 / 取消).
    void quit();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(members_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    // The controls of the conversation's type, once.
    void build();
    // The discussion as read: its members and name.
    void showDiscussion();
    // The discussion asked for, from the engine's stored copy (quick, maybe old) or from the
    // server (what it holds now); the screen shows it unless a later reading showed already,
    // then `read` runs; `failed` is told of an error.
    enum class Source { Stored, Server };
    void reload(Source source, std::function<void()> read, std::function<void(int code)> failed);
    // Those in the discussion as last read, with those added since that it may not hold.
    QStringList counted() const;
    ui::Button* addButton(ui::View* to, const QString& title, double& y, std::function<void()> action,
                          bool warning = false);
    ui::Label* addLabel(ui::View* to, const QString& text, double& y, bool grey = false);
    void namesChanged(const QStringList& userIds);
    void keyboardWillChange(const ui::Rect& keyboard);
    void keepEditedInSight();
    void quitNow();
    void leave();
    QString nameOf(const QString& userId) const;
    // A private chat's header: whom it is with.
    QString peerText() const;
    // A group's header: its name.
    QString groupText() const;
    std::weak_ptr<ChatViewsKitConversationSettings> weakSelf()
    {
        return std::static_pointer_cast<ChatViewsKitConversationSettings>(shared_from_this());
    }

    const std::shared_ptr<ChatViewsKit> kit_;
    int type_;
    QString targetId_;
    std::shared_ptr<ZVDiscussion> discussion_;
    int shownReading_ = 0;  // the reading the screen shows
    QStringList members_;
    QPointer<ui::TableView> table_;
    QPointer<ui::Label> membersLabel_;
    QPointer<ui::Label> peerLabel_;
    QPointer<ui::Label> groupLabel_;
    QPointer<ui::TextField> nameField_;
    QPointer<ui::Button> saveButton_;
    bool nameTyped_ = false;
    // Members added and not yet in a reading asked after their add was answered: each
    // with the readings asked by then (-1 while the add is unanswered).
    QHash<QString, int> adding_;
    int readings_ = 0;
    bool picking_ = false;  // the members being read for the picker
    // A new discussion waiting for its people's names: made only while the screen is in
    // its stack (leaving ends the wait).
    ChatViewsKit::NameWaitPtr nameWait_;
};
