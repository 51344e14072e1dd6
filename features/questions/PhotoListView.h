#pragma once
// The picture column of the question header: full-width squares 5 points apart. A
// finger touching one opens the picture browser on it. Only the pictures near sight are
// built: a question may hold thousands.

#include "platform/ui/ImageView.h"
#include "platform/ui/NearSight.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>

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
    // Rebuilds the column: one picture per address near sight, tag = its index.
    void setPhotoArr(const QStringList& photos);

    // Opens the browser over the window's root on the touched picture.
    void clicKImageView(ClikedImageView* view);
    void layoutSubviews() override;

private:
    void fillNearSight();
    ui::Rect pictureFrame(int i) const;

    QStringList photoArr_;
    std::map<int, QPointer<ClikedImageView>> shown_;
    ui::ScrollFollower follower_{[this] { fillNearSight(); }};
};
