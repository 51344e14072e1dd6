#pragma once
// A search field with an optional button at its right end (the cancel button, which
// screens also dress as a confirm button), for a navigation bar's title view or as a
// plain subview.
//
//   auto* bar = new ui::SearchBar(ui::Rect(0, 0, 300, 44));
//   bar->setPlaceholder("资讯/问答/知识库");
//   bar->setDelegate(self);                              // weak: text-did-change, return
//   bar->setShowsCancelButton(true);
//   bar->cancelButton()->setTitle("确定");
//   bar->cancelButton()->setTitleColor(ui::Color::grayColor());
//   bar->cancelButton()->setTitleColor(ui::Color::whiteColor(), ui::ControlStateDisabled);
//   bar->cancelButton()->addTarget([this] { clickConfirmButton(); });
//   navigationItem()->setTitleView(bar);
//   bar->becomeFirstResponder();
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <functional>
#include <memory>

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // Every change typed (setText() sends none).
    virtual void searchBarTextDidChange(SearchBar*, const QString& /*text*/) { }
    // The return key.
    virtual void searchBarSearchButtonClicked(SearchBar*) { }
    virtual void searchBarTextDidBeginEditing(SearchBar*) { }
    virtual void searchBarTextDidEndEditing(SearchBar*) { }
    // Asked before a typed or pasted edit is taken: it replaces `length` characters of
    // the text from `location` with `text`; false refuses it (setText() asks nothing).
    virtual bool searchBarShouldChangeTextInRange(SearchBar*, int /*location*/, int /*length*/, const QString& /*text*/)
    {
        return true;
    }
};

class SearchBar : public View {
public:
    static constexpr double kButtonWidth = 50;
    // A search's words: a longer paste keeps the start and says so.
    static constexpr int kMaxLength = 64;

    explicit SearchBar(const Rect& frame = Rect(0, 0, 320, 44), QWidget* parent = nullptr);
    ~SearchBar() override;

    void setDelegate(WeakDelegate<SearchBarDelegate> d) { delegate_ = std::move(d); }

    QString text() const { return field_->text(); }
    void setText(const QString& text) { field_->setText(text); }
    QString placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const QString& text) { field_->setPlaceholder(text); }

    // Behind the field: a grey panel, except as a navigation bar's title view, where the
    // bar shows through.
    bool isTitleView() const;
    // Drawn stretched over the bar, behind the field.
    Image backgroundImage() const { return background_; }
    void setBackgroundImage(const Image& image);

    // The button at the right end, titled "取消" until a screen retitles it; its
    // title, colours per state and action are the screen's.
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows);
    Button* cancelButton() const { return cancel_; }

    TextField* textField() const { return field_; }
    bool canBecomeFirstResponder() const override { return true; }
    // The keyboard goes to (or leaves) the field inside.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return field_->isFirstResponder(); }

    void layoutSubviews() override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    struct FieldDelegate : TextFieldDelegate {
        std::function<void()> onReturn;
        std::function<bool(int, int, const QString&)> shouldChange;
        bool textFieldShouldReturn(TextField*) override
        {
            if (onReturn)
                onReturn();
            return true;
        }
        bool textFieldShouldChangeCharacters(TextField*, int location, int length, const QString& text) override
        {
            return !shouldChange || shouldChange(location, length, text);
        }
    };
    WeakDelegate<SearchBarDelegate> delegate_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    TextField* field_;
    Button* cancel_;
    Image background_;
    bool showsCancel_ = false;
};

}  // namespace ui
