#pragma once
// The photo picker screen over the album (pf::PhotoPickerModel's rules) and its demo
// cell (a picture with a video mark and a delete button) that forms show picks in.
//
//   pf::PhotoPickerModel::Options o;
//   o.maxImagesCount = 1;
//   o.preselected = selectedAssets_;
//   auto picker = std::make_shared<ui::PhotoPickerController>(o);
//   picker->setDidFinishPicking([this](const pf::PhotoPickerModel::Result& r) { ... });
//   presentViewController(std::make_shared<ui::NavigationController>(picker), true);
//
// A preview (PhotoPickerController::preview) shows the chosen pictures one at a time,
// starting at an index; there each can be unchosen before "完成". "完成" hands the
// result over and dismisses; "取消" dismisses without one.
#include "platform/media/Photos.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace ui {

class PhotoPickerDemoCell : public CollectionViewCell {
public:
    explicit PhotoPickerDemoCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    ImageView* imageView() const { return imageView_; }
    View* videoMark() const { return videoMark_; }
    Button* deleteButton() const { return deleteButton_; }
    // The picture and its asset; the video mark shows for a video.
    void setPhoto(const Image& image, const pf::PhotoAsset& asset);
    void layoutSubviews() override;

private:
    ImageView* imageView_;
    View* videoMark_;
    Button* deleteButton_;
};

class PhotoPickerController : public ViewController, public CollectionViewDataSource, public CollectionViewDelegate {
public:
    using Finished = std::function<void(const pf::PhotoPickerModel::Result&)>;

    explicit PhotoPickerController(pf::PhotoPickerModel::Options options);
    // The preview of `options.preselected`, opened at `index`.
    static std::shared_ptr<PhotoPickerController> preview(pf::PhotoPickerModel::Options options, int index);

    void setDidFinishPicking(Finished f) { finished_ = std::move(f); }
    pf::PhotoPickerModel& model() { return model_; }
    bool isPreview() const { return preview_; }
    int currentIndex() const { return index_; }
    // The pictures offered: the album's (picker) or the chosen ones (preview).
    const std::vector<pf::PhotoAsset>& shownAssets() const { return shown_; }
    CollectionView* collectionView() const { return grid_; }
    Button* doneButton() const { return done_; }
    Button* originalButton() const { return original_; }

    void viewDidLoad() override;
    int numberOfItemsInSection(CollectionView*, int) override { return int(shown_.size()); }
    CollectionViewCell* cellForItemAtIndexPath(CollectionView* cv, const IndexPath& ip) override;
    void didSelectItemAtIndexPath(CollectionView* cv, const IndexPath& ip) override;
    void scrollViewDidEndDecelerating(ScrollView* sv) override;

    void done();
    void cancel();

private:
    void update();

    pf::PhotoPickerModel model_;
    bool preview_ = false;
    int index_ = 0;
    std::vector<pf::PhotoAsset> shown_;
    Finished finished_;
    CollectionView* grid_ = nullptr;
    Button* done_ = nullptr;
    Button* original_ = nullptr;
    Button* choose_ = nullptr;  // preview: chosen or not
};

}  // namespace ui
