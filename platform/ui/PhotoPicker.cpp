/*
 * Runs the photo picker screen and its demo cell. viewDidLoad fixes what is offered (every asset
 * of the model, or only its selected ones in a preview), fits a collection view between the
 * 64-point navigation bar and a 44-point bottom bar, and wires the buttons. Each tap changes the
 * model first and then calls update, which rebuilds the button titles, their enabled state and the
 * dimming of visible cells from the model alone.
 */
#include "platform/ui/PhotoPicker.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

#include <QPointer>

namespace ui {

namespace {
constexpr double kPickerBarHeight = 44;
constexpr int kColumns = 4;
constexpr double kSpacing = 4;
// The reuse identifier registers the cell class and also dequeues it, so the two uses must match.
const char* kCell = "PhotoPickerDemoCell";
}  // namespace

// ---- demo cell -------------------------------------------------------------------

PhotoPickerDemoCell::PhotoPickerDemoCell(const QString& reuseIdentifier, QWidget* parent)
    : CollectionViewCell(reuseIdentifier, parent),
      imageView_(new ImageView),
      videoMark_(new View),
      deleteButton_(new Button(ButtonType::Custom))
{
    imageView_->setContentMode(ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    contentView()->addSubview(imageView_);
    // The video mark is a half-transparent black strip that stays hidden until setPhoto sees a
    // video.
    videoMark_->setBackgroundColor(Color::white(0, 0.5));
    videoMark_->setHidden(true);
    contentView()->addSubview(videoMark_);
    deleteButton_->setTitle(QStringLiteral("×"));
    deleteButton_->setTitleColor(Color::whiteColor());
    deleteButton_->setBackgroundColor(Color::white(0, 0.6));
    contentView()->addSubview(deleteButton_);
}

void PhotoPickerDemoCell::setPhoto(const Image& image, const pf::PhotoAsset& asset)
{
    imageView_->setImage(image);
    videoMark_->setHidden(!asset.isVideo);
}

void PhotoPickerDemoCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    imageView_->setFrame(Rect(0, 0, w, h));
    // The mark is an 18-point strip along the bottom edge, and the delete button is a 24-point
    // square in the top right corner.
    videoMark_->setFrame(Rect(0, h - 18, w, 18));
    deleteButton_->setFrame(Rect(w - 24, 0, 24, 24));
}

// ---- picker ------------------------------------------------------------------------

PhotoPickerController::PhotoPickerController(pf::PhotoPickerModel::Options options) : model_(std::move(options)) { }

// Builds the same controller in preview mode. The index is only stored here; viewDidLoad clamps it
// against the chosen assets.
std::shared_ptr<PhotoPickerController> PhotoPickerController::preview(pf::PhotoPickerModel::Options options, int index)
{
    auto vc = std::make_shared<PhotoPickerController>(std::move(options));
    vc->preview_ = true;
    vc->index_ = index;
    return vc;
}

void PhotoPickerController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(preview_ ? QStringLiteral("预览") : QStringLiteral("相机胶卷"));
    view()->setBackgroundColor(preview_ ? Color::blackColor() : Color::whiteColor());
    // shown_ is fixed from here on, so later toggles change dimming and titles but not the number
    // of items.
    shown_ = preview_ ? model_.selected() : model_.assets();
    // Keeps index_ on a valid page: with 3 chosen and index 7 it becomes 2. With none chosen it is
    // 0, which update and the choose button treat as having no current asset.
    index_ = shown_.empty() ? 0 : std::clamp(index_, 0, int(shown_.size()) - 1);
    auto weak = weakSelf<PhotoPickerController>(this);
    auto cancelItem = BarButtonItem::withTitle(QStringLiteral("取消"), [weak] {
        if (auto self = weak.lock())
            self->cancel();
    });
    // "取消" reads on the bar it is shown on: dark over a light bar, whatever colour the
    // app gives its bar items for its coloured bars; their own colour over a coloured one.
    const Color shownOn = navigationController() ? navigationController()->navigationBar()->barTintColor()
                                                 : NavigationBar::appearance().barTint.value_or(Color::whiteColor());
    // Weighs the bar colour's brightness, with components from 0 to 1. The default 247/247/247 bar
    // comes to about 0.97, so the cancel title turns dark grey; a darker bar keeps the item's own
    // colour.
    if (0.299 * shownOn.red + 0.587 * shownOn.green + 0.114 * shownOn.blue > 0.6)
        cancelItem->setTitleTextAttributes({Color::darkGrayColor(), std::nullopt});
    navigationItem()->setRightBarButtonItem(cancelItem);

    const double W = view()->width(), H = view()->height();
    auto* layout = new CollectionViewFlowLayout;
    if (preview_) {
        layout->setScrollDirection(ScrollDirection::Horizontal);
        // Each page fills the grid's frame exactly, with no spacing, so page k starts at offset k
        // times W.
        layout->setItemSize({W, H - 64 - kPickerBarHeight});
        layout->setMinimumLineSpacing(0);
        layout->setMinimumInteritemSpacing(0);
    } else {
        // Four squares across with five 4-point gaps: W = 320 gives (320 - 20) / 4 = 75 points a
        // side.
        const double side = (W - kSpacing * (kColumns + 1)) / kColumns;
        layout->setItemSize({side, side});
        layout->setMinimumLineSpacing(kSpacing);
        layout->setMinimumInteritemSpacing(kSpacing);
        layout->setSectionInset(EdgeInsets(kSpacing, kSpacing, kSpacing, kSpacing));
    }
    // The grid's frame already starts below the 64-point bar and ends above the bottom bar, so
    // automatic scroll view insets are switched off.
    setAutomaticallyAdjustsScrollViewInsets(false);
    grid_ = new CollectionView(Rect(0, 64, W, H - 64 - kPickerBarHeight), layout);
    grid_->setBackgroundColor(view()->backgroundColor());
    grid_->registerClass<PhotoPickerDemoCell>(QString::fromLatin1(kCell));
    grid_->setPagingEnabled(preview_);
    grid_->setDataSource(weak);
    grid_->setDelegate(weak);
    view()->addSubview(grid_);
    grid_->reloadData();
    // Opens the preview on the requested page: index 2 at W = 320 scrolls to x = 640.
    if (preview_)
        grid_->setContentOffset({index_ * W, 0});

    auto* bar = new View(Rect(0, H - kPickerBarHeight, W, kPickerBarHeight));
    bar->setBackgroundColor(Color::rgb(253, 253, 253));
    view()->addSubview(bar);
    if (model_.options().allowPickingOriginalPhoto) {
        original_ = new Button(Rect(10, 0, 80, kPickerBarHeight), ButtonType::Custom);
        original_->setTitle(QStringLiteral("原图"));
        original_->setTitleColor(Color::grayColor());
        original_->setTitleColor(Color::rgb(83, 179, 17), ControlStateSelected);
        // Toggles the model's original flag; update then shows it as the button's selected (green)
        // state.
        original_->addTarget([this] {
            model_.setSelectOriginalPhoto(!model_.isSelectOriginalPhoto());
            update();
        });
        bar->addSubview(original_);
    }
    if (preview_) {
        choose_ = new Button(Rect(W / 2 - 40, 0, 80, kPickerBarHeight), ButtonType::Custom);
        choose_->setTitleColor(Color::grayColor());
        choose_->addTarget([this] {
            if (index_ < int(shown_.size()))
                model_.toggle(shown_[size_t(index_)]);
            update();
        });
        bar->addSubview(choose_);
    }
    done_ = new Button(Rect(W - 90, 0, 80, kPickerBarHeight), ButtonType::Custom);
    done_->setTitleColor(Color::rgb(83, 179, 17));
    done_->setTitleColor(Color::grayColor(), ControlStateDisabled);
    done_->addTarget([this] { done(); });
    bar->addSubview(done_);
    update();
}

void PhotoPickerController::update()
{
    const int n = int(model_.selected().size());
    done_->setTitle(n ? QStringLiteral("完成(%1)").arg(n) : QStringLiteral("完成"));
    // A preview may end with nothing chosen: that clears the caller's selection.
    done_->setEnabled(preview_ || n > 0);
    if (original_)
        original_->setSelected(model_.isSelectOriginalPhoto());
    if (choose_) {
        const bool chosen = index_ < int(shown_.size()) && model_.isSelected(shown_[size_t(index_)]);
        choose_->setTitle(chosen ? QStringLiteral("已选择") : QStringLiteral("选择"));
    }
    // Only cells on screen are dimmed again here. Cells that scroll in later take their alpha from
    // cellForItemAtIndexPath, which uses the same 0.6 for selected assets.
    if (grid_ && !preview_)
        for (CollectionViewCell* c : grid_->visibleCells())
            if (auto ip = grid_->indexPathForCell(c))
                c->setAlpha(model_.isSelected(shown_[size_t(ip->item())]) ? 0.6 : 1.0);
}

CollectionViewCell* PhotoPickerController::cellForItemAtIndexPath(CollectionView* cv, const IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<PhotoPickerDemoCell>(QString::fromLatin1(kCell), ip);
    const pf::PhotoAsset& a = shown_[size_t(ip.item())];
    cell->setPhoto(Image(pf::PhotoLibrary::shared().image(a, false)), a);
    // The delete button is for forms that show picks; in the picker it stays hidden.
    cell->deleteButton()->setHidden(true);
    cell->setAlpha(!preview_ && model_.isSelected(a) ? 0.6 : 1.0);
    return cell;
}

void PhotoPickerController::didSelectItemAtIndexPath(CollectionView*, const IndexPath& ip)
{
    // Taps do nothing in a preview; there the choose button toggles the current page instead.
    if (preview_ || ip.item() >= int(shown_.size()))
        return;
    model_.toggle(shown_[size_t(ip.item())]);
    update();
}

void PhotoPickerController::scrollViewDidEndDecelerating(ScrollView* sv)
{
    if (!preview_ || sv->width() <= 0)
        return;
    // Rounds the offset to the nearest page, then clamps it: x = 650 at width 320 gives 2.03 +
    // 0.5, which is page 2.
    index_ = std::clamp(int(sv->contentOffset().x / sv->width() + 0.5), 0, std::max(0, int(shown_.size()) - 1));
    update();
}

void PhotoPickerController::done()
{
    // The result and the callback are copied into locals before dismissing, so the callback runs
    // without reading anything from the controller afterwards.
    const auto result = model_.result();
    Finished f = finished_;
    dismissViewControllerAnimated(true);
    if (f)
        f(result);
}

void PhotoPickerController::cancel() { dismissViewControllerAnimated(true); }

}  // namespace ui
