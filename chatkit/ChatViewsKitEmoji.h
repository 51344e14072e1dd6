#pragma once
// The emoji board under the input bar's emoji button: the emoji in pages of three rows,
// the last key of each page deleting backwards, dots for the pages (a swipe or a tap on a
// dot turns them) and "发送".

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

class ChatViewsKitEmojiBoard : public ui::View {
public:
    static constexpr double kHeight = 216;
    static constexpr int kColumns = 8;
    static constexpr int kRows = 3;
    static constexpr int kPerPage = kColumns * kRows - 1;  // the last key deletes

    // Every emoji offered, in order.
    static const QStringList& emojis();
    static int pageCount();

    explicit ChatViewsKitEmojiBoard(QWidget* parent = nullptr);

    std::function<void(const QString& emoji)> onEmoji;
    std::function<void()> onDelete;
    std::function<void()> onSend;

    int page() const { return page_; }
    void setPage(int page);
    // The keys of the page shown: emoji `i` (0 .. kPerPage - 1; hidden past the last),
    // the delete key, the send button, the page dots.
    ui::Button* emojiButton(int i) const { return keys_.value(i); }
    ui::Button* deleteButton() const { return delete_; }
    ui::Button* sendButton() const { return send_; }
    ui::Button* pageDot(int page) const { return dots_.value(page); }
    void layoutSubviews() override;

private:
    void fill();

    int page_ = 0;
    QList<QPointer<ui::Button>> keys_;
    QList<QPointer<ui::Button>> dots_;
    QPointer<ui::Button> delete_;
    QPointer<ui::Button> send_;
};
