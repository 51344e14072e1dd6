#pragma once
// The picture column of the question header: full-width squares 5 points apart. A
// finger touching one opens the picture browser on it.

#include "platform/ui/ImageView.h"

#include <QStringList>

#include <functional>

// A picture of the column: tells its action when a touch begins on it.
class ClikedImageView : public ui::ImageView {
public:
    using Action = std::function<void(ClikedImageView*)>;
    explicit ClikedImageView(QWidget* parent = nullptr);

    void addTarget(Action action);
    void touchesBegan(const ui::Touch& t) override;

private:
    Action action_;
};

class PhotoListView : public ui::View {
public:
    explicit PhotoListView(QWidget* parent = nullptr);

    const QStringList& photoArr() const { return photoArr_; }
    // Rebuilds the column: one picture per address, tag = its index.
    void setPhotoArr(const QStringList& photos);

    // Opens the browser over the window's root on the touched picture.
    void clicKImageView(ClikedImageView* view);
    void layoutSubviews() override;

private:
    QStringList photoArr_;
};
