#pragma once
// The full-screen picture browser: black, one page per picture starting at `tags`, a
// "n/total" counter, a back button and "保存", which writes the picture of the page
// shown to the album once it has loaded.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class ShowPictureViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    // Writes a picture to the photo album and says whether it worked.
    using AlbumWriter = std::function<void(const QImage& image, std::function<void(bool ok)> done)>;
    // The album the browser saves to (default: the photo library). Tests install their own.
    static void setAlbumWriter(AlbumWriter writer);

    const QStringList& photos() const { return photos_; }
    void setPhotos(const QStringList& photos) { photos_ = photos; }
    qint64 tags() const { return tags_; }
    void setTags(qint64 tags) { tags_ = tags; }

    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::Label* label() const { return label_; }
    // The page shown (nearest to the scroll position).
    int currentPage() const;
    // The picture view of page `i`.
    ui::ImageView* imageViewAt(int i) const;
    bool isLoaded(int i) const;

    void back();
    void save();
    void scrollViewDidScroll(ui::ScrollView* sv) override;

protected:
    void viewDidLoad() override;

private:
    void setupBackButton();
    void setupScrollView();
    // Builds the pages next to the one shown, each loading its picture; pages further
    // away go: thousands of pictures cost what a few do.
    void fillNearPages();

    QStringList photos_;
    qint64 tags_ = 0;
    QPointer<ui::ScrollView> scrollView_;
    QPointer<ui::Label> label_;
    std::vector<QPointer<ui::ImageView>> imageViews_;
    std::vector<bool> loaded_;
};
