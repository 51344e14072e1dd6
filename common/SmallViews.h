#pragma once
// Small views of the shared kit: buttons that place picture and title their own way,
// the network notice, the circular progress view, a bar-item factory and an empty
// toolbar.

#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QPointer>

// The news and chat tabs' navigation buttons: picture at x 30, title at x 25.
class NavButton : public ui::Button {
public:
    explicit NavButton(QWidget* parent = nullptr) : ui::Button(ui::ButtonType::Custom, parent) { }
    void layoutSubviews() override;
};

// Title first, the picture 5 points right of it.
class LeftButton : public ui::Button {
public:
    explicit LeftButton(QWidget* parent = nullptr) : ui::Button(ui::ButtonType::Custom, parent) { }
    void layoutSubviews() override;
};

// A button that carries the number of the section it heads.
class HeaderButton : public ui::Button {
public:
    explicit HeaderButton(QWidget* parent = nullptr) : ui::Button(ui::ButtonType::Custom, parent) { }
    long long sectionFlag() const { return sectionFlag_; }
    void setSectionFlag(long long flag) { sectionFlag_ = flag; }

private:
    long long sectionFlag_ = 0;
};

// "The network is unavailable" over the whole area.
class NotReachableView : public ui::View {
public:
    explicit NotReachableView(const ui::Rect& frame = {}, QWidget* parent = nullptr);
    ui::ImageView* imageView() const { return imageView_; }
    ui::Label* label() const { return label_; }
    void layoutSubviews() override;

private:
    QPointer<ui::ImageView> imageView_;
    QPointer<ui::Label> label_;
};

// A circular progress ring with a percent label in its middle.
class VLProgressView : public ui::View {
public:
    explicit VLProgressView(const ui::Rect& frame = {}, QWidget* parent = nullptr);
    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    ui::Label* progressLabel() const { return label_; }
    void layoutSubviews() override;
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    double progress_ = 0;
    QPointer<ui::Label> label_;
};

// An empty toolbar view (product forms).
class BuildProductToolbar : public ui::View {
public:
    explicit BuildProductToolbar(const ui::Rect& frame = {}, QWidget* parent = nullptr) : ui::View(frame, parent) { }
};

// UIBarButtonItem(Extension): a bar item whose button shows a background picture per state.
struct BarButtonItemExtension {
    static ui::BarButtonItemPtr setItemWithAction(std::function<void()> action, const QString& image,
                                                  const QString& highImage);
};
