/*
 * Builds a search bar from a text field and a button that starts hidden, and passes the field's
 * events on to the bar's weak delegate. Editing-changed, begin and end come in as control targets
 * on the field, while the return key and the edit check come through a private field delegate that
 * the bar holds. Layout splits the width between the field and the button while the button shows,
 * and drawing paints a panel unless the bar's parent is a navigation bar.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/NavigationController.h"

#include <QPainter>
#include <QPointer>

namespace ui {

namespace {
constexpr double kInset = 8;
constexpr double kFieldHeight = 28;
}  // namespace

SearchBar::SearchBar(const Rect& frame, QWidget* parent)
    : View(frame, parent), field_(new TextField), cancel_(new Button(ButtonType::System))
{
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setBackgroundColor(Color::whiteColor());
    // The field caps its text at kMaxLength, and the notice has that same limit put in for %1, so
    // the two cannot drift apart.
    field_->setMaximumLength(kMaxLength);
    field_->setCutNotice(QStringLiteral("搜索内容最长%1字，超出部分已截去").arg(kMaxLength));
    field_->setFont(Font::systemFont(14));
    field_->setCornerRadius(5);
    addSubview(field_);
    cancel_->setTitle(QStringLiteral("取消"));
    cancel_->setHidden(true);
    addSubview(cancel_);

    // The handlers may delete this bar (a screen popping itself); check before going on.
    QPointer<SearchBar> self = this;
    field_->addTarget(
        [self] {
            if (!self)
                return;
            if (auto d = self->delegate_.lock())
                d->searchBarTextDidChange(self, self->text());
        },
        ControlEvent::EditingChanged);
    field_->addTarget(
        [self] {
            if (!self)
                return;
            if (auto d = self->delegate_.lock())
                d->searchBarTextDidBeginEditing(self);
        },
        ControlEvent::EditingDidBegin);
    field_->addTarget(
        [self] {
            if (!self)
                return;
            if (auto d = self->delegate_.lock())
                d->searchBarTextDidEndEditing(self);
        },
        ControlEvent::EditingDidEnd);
    fieldDelegate_ = std::make_shared<FieldDelegate>();
    fieldDelegate_->onReturn = [self] {
        if (!self)
            return;
        if (auto d = self->delegate_.lock())
            d->searchBarSearchButtonClicked(self);
    };
    // With the bar gone or no delegate set, every edit is allowed, so the field keeps taking
    // input.
    fieldDelegate_->shouldChange = [self](int location, int length, const QString& text) {
        if (!self)
            return true;
        auto d = self->delegate_.lock();
        return !d || d->searchBarShouldChangeTextInRange(self, location, length, text);
    };
    // fieldDelegate_ keeps the shared pointer for the bar's whole life, so the field's delegate
    // lives as long as the bar does.
    field_->setDelegate(fieldDelegate_);
}

SearchBar::~SearchBar() = default;

void SearchBar::setBackgroundImage(const Image& image)
{
    background_ = image;
    update();
}

void SearchBar::setShowsCancelButton(bool shows)
{
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void SearchBar::layoutSubviews()
{
    View::layoutSubviews();
    const double buttonW = showsCancel_ ? kButtonWidth : 0;
    // For example, width 320 with the button shown gives 320 - 16 - 50 = 254; a bar narrower than
    // the insets plus the button gets 0, not a negative width.
    const double fieldW = std::max(0.0, width() - 2 * kInset - buttonW);
    // Centred vertically: with a height of 44 the field's top is at (44 - 28) / 2 = 8.
    field_->setFrame(Rect(kInset, (height() - kFieldHeight) / 2, fieldW, kFieldHeight));
    // While the button is hidden, buttonW is 0 and its frame collapses to zero width at the right
    // edge.
    cancel_->setFrame(Rect(width() - buttonW, 0, buttonW, height()));
}

// Only a direct parent counts; a bar nested deeper inside a navigation bar still gets the panel.
bool SearchBar::isTitleView() const { return dynamic_cast<const NavigationBar*>(parentWidget()) != nullptr; }

void SearchBar::draw(QPainter& p, const Rect& rect)
{
    View::draw(p, rect);
    // In a navigation bar the bar's own colour shows around the field.
    if (!isTitleView())
        p.fillRect(QRectF(0, 0, width(), height()), QColor(201, 201, 206));
    // The image is drawn after the panel, so it covers the panel completely; it is stretched to
    // the bar's bounds.
    if (!background_.isNull())
        p.drawImage(QRectF(0, 0, width(), height()), background_.qimage());
}

}  // namespace ui
