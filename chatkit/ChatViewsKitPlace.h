#pragma once
// Places in chat: a map picture drawn here (no tiles, no network) and the screen a
// place bubble opens.
//
// The picture is drawn from the coordinate alone: fields, roads, a river and a pin
// at the place, anchored on a grid of the world so that nearby places share their
// roads and the same place always gives the same picture.

#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QString>

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ChatViewsKitMapPicture {
public:
    // What a place message carries (the size the content fits its picture into).
    static constexpr int kWidth = 816;
    static constexpr int kHeight = 480;
    // The map around (latitude, longitude), about 0.01 degree across, pin in the middle.
    static QImage draw(double latitude, double longitude, int width = kWidth, int height = kHeight);
};

// Full-screen map of a place with its name under it.
class ChatViewsKitMapScreen : public ui::ViewController {
public:
    ChatViewsKitMapScreen(double latitude, double longitude, QString name);
    ui::ImageView* mapView() const { return map_; }
    ui::Label* nameLabel() const { return name_; }

protected:
    void viewDidLoad() override;

private:
    double latitude_, longitude_;
    QString placeName_;
    QPointer<ui::ImageView> map_;
    QPointer<ui::Label> name_;
};
