/*
 * Shows the emoji board: a fixed set of key buttons is built once and retitled for whichever page
 * is current, so turning a page only changes the keys' titles and the dots' colours. The emoji
 * list is split from one UTF-8 string on first use and shared by every board. Taps, swipes and dot
 * taps all go through setPage, which clamps the page and refills the keys. Key taps reach the
 * owner only through the onEmoji, onDelete and onSend callbacks, and each one is skipped while its
 * callback is unset.
 */
#include "chatkit/ChatViewsKitEmoji.h"

#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

namespace {

// Emoji that draw as pictures on their own (no presentation selector needed), faces
// first, then the farm's.
// Kept by hand: the formatter breaks emoji lines anew at every run.
// clang-format off
const char* const kEmoji =
    "😀 😁 😂 🤣 😃 😄 😅 😆 😉 😊 😋 😎 😍 😘 🥰 😗 😙 😚 🙂 🤗 🤩 🤔 🤨 😐 😑 😶 🙄 😏 😣 😥 "
    "😮 🤐 😯 😪 😫 😴 😌 😛 😜 😝 🤤 😒 😓 😔 😕 🙃 🤑 😲 🙁 😖 😞 😟 😤 😢 😭 😦 😧 😨 😩 🤯 "
    "😬 😰 😱 🥵 🥶 😳 🤪 😵 😡 😠 🤬 😷 🤒 🤕 🤢 🤮 🤧 😇 🤠 🥳 🥺 🤫 🤭 🧐 🤓 😈 👻 🤖 💩 😺 "
    "👍 👎 👏 🙏 💪 🤝 👌 👋 ✊ 💖 💕 💔 🎉 🎁 🔥 💯 ✨ ⭐ ☔ ⛅ 🌈 🌙 💧 🌊 "
    "🌽 🌾 🌱 🌿 🍀 🌻 🌸 🌳 🌲 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🍑 🍒 🍅 🥔 🥕 🥒 🥬 🥦 🍄 🥜 🌰 🍚 🍞 "
    "🐄 🐂 🐖 🐷 🐑 🐐 🐓 🐔 🐣 🦆 🐟 🐝 🐛 🐞 🚜 🏡 💰 📈 📉 📦 🧺 🍵";
// clang-format on

const ui::Color kGrey = ui::Color::rgb(244, 244, 246);

}  // namespace

const QStringList& ChatViewsKitEmojiBoard::emojis()
{
    // Built once, on the first call: the string is split on single spaces, and SkipEmptyParts
    // drops any empty piece a doubled space would leave.
    static const QStringList all = QString::fromUtf8(kEmoji).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return all;
}

// Rounds up, so a part-filled last page still counts: with 23 emoji per page, 24 emoji make 2
// pages and 23 make 1.
int ChatViewsKitEmojiBoard::pageCount() { return int((emojis().size() + kPerPage - 1) / kPerPage); }

ChatViewsKitEmojiBoard::ChatViewsKitEmojiBoard(QWidget* parent) : ui::View(parent)
{
    setBackgroundColor(kGrey);
    for (int i = 0; i < kPerPage; ++i) {
        auto* key = new ui::Button();
        addSubview(key);
        key->titleLabel()->setFont(ui::Font::systemFont(26));
        key->setTitleColor(ui::Color::blackColor());
        // Keys past the last emoji have an empty title, so a tap on one sends nothing even if it
        // were shown.
        key->addTarget([this, key] {
            if (onEmoji && !key->title().isEmpty())
                onEmoji(key->title());
        });
        keys_ << key;
    }
    delete_ = new ui::Button();
    addSubview(delete_);
    delete_->setTitle(QStringLiteral("⌫"));
    delete_->setTitleColor(ui::Color::rgb(80, 80, 80));
    delete_->titleLabel()->setFont(ui::Font::systemFont(24));
    delete_->addTarget([this] {
        if (onDelete)
            onDelete();
    });
    // One dot per page, made here once; each dot's lambda captures its own page number.
    for (int p = 0; p < pageCount(); ++p) {
        auto* dot = new ui::Button();
        addSubview(dot);
        dot->setCornerRadius(4);
        dot->addTarget([this, p] { setPage(p); });
        dots_ << dot;
    }
    send_ = new ui::Button();
    addSubview(send_);
    send_->setTitle(QStringLiteral("发送"));
    send_->setTitleColor(ui::Color::whiteColor());
    send_->setBackgroundColor(ui::Color::rgb(39, 123, 248));
    send_->addTarget([this] {
        if (onSend)
            onSend();
    });
    // A swipe turns the page, as on a phone.
    auto* left = new ui::SwipeGestureRecognizer([this](ui::GestureRecognizer* g) {
        if (g->state() == ui::GestureRecognizerState::Ended)
            setPage(page_ + 1);
    });
    left->setDirection(ui::SwipeDirectionLeft);
    ui::addGestureRecognizer(this, left);
    auto* right = new ui::SwipeGestureRecognizer([this](ui::GestureRecognizer* g) {
        if (g->state() == ui::GestureRecognizerState::Ended)
            setPage(page_ - 1);
    });
    right->setDirection(ui::SwipeDirectionRight);
    ui::addGestureRecognizer(this, right);
    fill();
}

void ChatViewsKitEmojiBoard::setPage(int page)
{
    // Swipes past either end stay on the first or last page: from page 0, a right swipe asks for
    // -1 and is clamped back to 0.
    page = std::clamp(page, 0, pageCount() - 1);
    // When the page does not change, fill is skipped.
    if (page == page_)
        return;
    page_ = page;
    fill();
}

void ChatViewsKitEmojiBoard::fill()
{
    const QStringList& all = emojis();
    for (int i = 0; i < keys_.size(); ++i) {
        // With 23 per page, key 5 on page 2 shows emoji 51.
        const int at = page_ * kPerPage + i;
        keys_[i]->setTitle(at < all.size() ? all[at] : QString());
        keys_[i]->setHidden(at >= all.size());
    }
    for (int p = 0; p < dots_.size(); ++p)
        dots_[p]->setBackgroundColor(p == page_ ? ui::Color::rgb(120, 120, 120) : ui::Color::rgb(200, 200, 200));
}

void ChatViewsKitEmojiBoard::layoutSubviews()
{
    const double w = width(), cell = w / kColumns, rowH = 50, top = 10;
    // The loop runs one step past the emoji keys so that the delete key takes the last slot: index
    // 23 lands in column 7 (23 % 8) of row 2 (23 / 8).
    for (int i = 0; i <= kPerPage; ++i) {
        ui::Button* key = i < kPerPage ? keys_[i].data() : delete_.data();
        if (key)
            key->setFrame(ui::Rect((i % kColumns) * cell, top + (i / kColumns) * rowH, cell, rowH));
    }
    // Each dot gets a 16-wide slot, and the 8-wide dot sits 4 in from the slot's left; the row of
    // slots is centred across the board's width.
    const double dotsW = dots_.size() * 16.0;
    for (int p = 0; p < dots_.size(); ++p)
        if (dots_[p])
            dots_[p]->setFrame(ui::Rect((w - dotsW) / 2 + p * 16 + 4, top + kRows * rowH + 6, 8, 8));
    if (send_)
        send_->setFrame(ui::Rect(w - 70, height() - 38, 60, 30));
}
