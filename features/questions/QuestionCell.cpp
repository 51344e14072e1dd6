/*
 * A single table cell holds the whole ask-a-question form: tag choice, title and detail text, a
 * grid of up to nine photos, an optional place, and submit. The cell is the photo grid's own data
 * source and delegate. It keeps selectedPhotos_ and selectedAssets_ in the same order, and
 * choosing, taking or deleting photos ends in photosChanged, which reloads the grid and asks for
 * layout. Each layout stacks the parts from top to bottom and, when the bottom moves, reports the
 * new height to the delegate later on the main queue. submitButton checks the form and starts a
 * QuestionSubmission, which the cell holds until submissionFinished; the destructor drops one
 * still running and tells the user.
 */
#include "features/questions/QuestionCell.h"

#include "common/Extensions.h"
#include "common/PhotoChooser.h"
#include "common/PhotoTaking.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Guard.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"
#include "platform/ui/Window.h"

namespace {
// The reuse identifier for the grid's photo cells.
const QString kPhotoCell = QStringLiteral("PhotoPickerDemoCell");
// The number of photos that can be picked in total, from the album and camera together.
constexpr int kMaxAlbumPhotos = 9;

ui::Font formFont() { return ui::Font::systemFont(16); }
ui::Color fieldColor() { return ui::Color::rgb(239, 239, 244); }
// Widths come from the main screen, not from the cell's own frame.
double questionCellScreenWidth() { return ui::Window::mainScreenBounds().width; }

// The place button: its mark and title stand at the left edge.
class LeftAlignedButton : public ui::Button {
public:
    LeftAlignedButton() : ui::Button(ui::ButtonType::Custom) { }
    void layoutSubviews() override
    {
        ui::Button::layoutSubviews();
        imageView()->setX(0);
        // The 5-point gap after the mark is there only when an image is showing.
        titleLabel()->setX(imageView()->frame().maxX() + (currentImage().isNull() ? 0 : 5));
    }
};

ui::ViewController* presenter()
{
    ui::Window* w = ui::Window::keyWindow();
    // The presenter is the key window's root controller, or null when there is none.
    return w ? w->rootViewController().get() : nullptr;
}
}  // namespace

QuestionCell::QuestionCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ui::View* content = contentView();

    flagPrompt_ = addPrompt(QStringLiteral("请选择与问题相关的标签（单选）"));
    flagView_ = new FlagView;
    content->addSubview(flagView_);

    titlePrompt_ = addPrompt(QStringLiteral("请简单描述您遇到的问题（40字以内）"));
    questionTextView_ = new ui::TextView;
    questionTextView_->setFont(formFont());
    questionTextView_->setBackgroundColor(fieldColor());
    // The prompt asks for 40, but a longer title is taken as typed.
    questionTextView_->setMaximumLength(200);
    questionTextView_->setCutNotice(QStringLiteral("问题最长200字，超出部分已截去"));
    content->addSubview(questionTextView_);

    replenishPrompt_ = addPrompt(QStringLiteral("请添加问题的补充说明（选填）"));
    replenishTextView_ = new ui::TextView;
    replenishTextView_->setFont(formFont());
    replenishTextView_->setBackgroundColor(fieldColor());
    replenishTextView_->setMaximumLength(1000);
    replenishTextView_->setCutNotice(QStringLiteral("补充说明最长1000字，超出部分已截去"));
    content->addSubview(replenishTextView_);

    photoPrompt_ = addPrompt(QStringLiteral("请上传与问题相关的图片（选填）"));
    configCollectionView();

    locationBtn_ = new LeftAlignedButton;
    locationBtn_->setImage(ui::Image::named(QStringLiteral("new_feature_share_false")), ui::ControlStateNormal);
    locationBtn_->setImage(ui::Image::named(QStringLiteral("new_feature_share_true")), ui::ControlStateSelected);
    locationBtn_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    // The place button stays hidden until setLocationCity gives a non-null city.
    locationBtn_->setHidden(true);
    locationBtn_->addTarget(ui::guard(this, &QuestionCell::locationBtnClick));
    content->addSubview(locationBtn_);

    submitBtn_ = new ui::Button(ui::ButtonType::Custom);
    submitBtn_->setTitle(QStringLiteral("提交"), ui::ControlStateNormal);
    submitBtn_->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBg")), ui::ControlStateNormal);
    submitBtn_->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBgClick")), ui::ControlStateHighlighted);
    submitBtn_->setCornerRadius(7);
    submitBtn_->setClipsToBounds(true);
    submitBtn_->addTarget(ui::guard(this, &QuestionCell::submitButton));
    content->addSubview(submitBtn_);

    // The account is read once, when the cell is built; its uid goes with the question, or an
    // empty string if no account is stored.
    account_ = AccountModel::storedAccount();
}

QuestionCell::~QuestionCell()
{
    // The submission goes with the form: its busy cover must not outlive it, and the
    // user learns the question was not sent.
    if (submission_) {
        // The submission is dropped before the HUD changes, so its completion cannot show a result
        // afterwards.
        submission_.reset();
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::showInfo(QStringLiteral("提交已取消"));
    }
}

bool QuestionCell::photosFull() const
{
    // Below nine photos, more may be added. At nine, the notice is shown and true is returned, so
    // the picker and camera are not opened.
    if (int(selectedPhotos_.size()) < kMaxAlbumPhotos)
        return false;
    // More would be lost the next time the album replaces the selection.
    ui::ProgressHUD::showInfo(QStringLiteral("最多只能选择%1张照片！").arg(kMaxAlbumPhotos));
    return true;
}

ui::Label* QuestionCell::addPrompt(const QString& text)
{
    auto* label = new ui::Label;
    label->setFont(formFont());
    label->setText(text);
    contentView()->addSubview(label);
    return label;
}

void QuestionCell::configCollectionView()
{
    layout_ = new ui::ReorderableFlowLayout;
    // Three squares fit across the screen's width once four margins and 20 points are taken off.
    const double side = (questionCellScreenWidth() - 4 * kMargin - 20) / 3;
    layout_->setItemSize({side, side});
    layout_->setMinimumInteritemSpacing(kMargin);
    layout_->setMinimumLineSpacing(kMargin);
    collectionView_ = new ui::CollectionView(ui::Rect(), layout_);
    collectionView_->setContentInset(ui::EdgeInsets(4, 4, 4, 4));
    collectionView_->setBackgroundColor(ui::Color::rgb(244, 244, 244));
    collectionView_->setAlwaysBounceVertical(true);
    collectionView_->registerClass<ui::PhotoPickerDemoCell>(kPhotoCell);
    collectionView_->setDataSource(static_cast<ui::CollectionViewDataSource*>(this));
    collectionView_->setDelegate(static_cast<ui::CollectionViewDelegate*>(this));
    contentView()->addSubview(collectionView_);
}

// ---- owner's settings ----------------------------------------------------------------

void QuestionCell::setFlagArray(const std::vector<QuizFlagModel>& tags)
{
    flagArray_ = tags;
    // A company form shows only the last tag, as a fixed choice (none if the list is empty);
    // otherwise every tag is offered.
    if (isCompany_)
        flagView_->setQuizFlagM(tags.empty() ? std::nullopt : std::optional<QuizFlagModel>(tags.back()));
    else
        flagView_->setFlagArray(tags);
    setNeedsLayout();
}

void QuestionCell::setLocationCity(const QString& city)
{
    locationCity_ = city;
    // A null city leaves the button as it was. An empty but non-null string still shows the
    // button.
    if (city.isNull())
        return;
    locationBtn_->setHidden(false);
    locationBtn_->setTitle(city, ui::ControlStateNormal);
    // city_ is updated only while a place is chosen, so a new city does not turn the place on.
    if (city_)
        city_ = city;
}

void QuestionCell::locationBtnClick()
{
    locationBtn_->setSelected(!locationBtn_->isSelected());
    // city_ holds the city only while the button is selected, and it is sent as the question's
    // address.
    city_ = locationBtn_->isSelected() ? std::optional<QString>(locationCity_) : std::nullopt;
}

// ---- layout ----------------------------------------------------------------------------

double QuestionCell::gridHeight(double cellWidth, int photos)
{
    const double screenH = ui::Window::mainScreenBounds().height;
    // k is 17 for screen heights 480 and 568, 21 for 667, and 24 for any other height.
    const double k = (screenH == 480 || screenH == 568) ? 17 : screenH == 667 ? 21 : 24;
    const double row = (cellWidth - 3 * kMargin - 4) / 4 - kMargin + 20 + k;
    // 0 to 2 photos give one row, 3 to 5 give two, and 6 or more give three rows less 20. For
    // example, 4 photos give 2 * row.
    if (photos < 3)
        return row;
    if (photos < 6)
        return 2 * row;
    return 3 * row - 20;
}

void QuestionCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double W = questionCellScreenWidth();
    auto placePrompt = [](ui::Label* label, double y) {
        // Each prompt sits at x 10, sized to its own text.
        label->setFrame(ui::Rect({10, y}, StringExtension::sizeWithFont(label->text(), label->font())));
    };
    placePrompt(flagPrompt_, 10);
    flagView_->setOrigin({10, flagPrompt_->frame().maxY() + 5});
    // Tags given while the row was still one point high built no button: now in sight.
    flagView_->fillIfUnseen();
    placePrompt(titlePrompt_, flagView_->frame().maxY() + 25);
    questionTextView_->setFrame(ui::Rect(10, titlePrompt_->frame().maxY() + 5, W - 20, 60));
    placePrompt(replenishPrompt_, questionTextView_->frame().maxY() + 25);
    replenishTextView_->setFrame(ui::Rect(10, replenishPrompt_->frame().maxY() + 5, W - 20, 100));
    placePrompt(photoPrompt_, replenishTextView_->frame().maxY() + 25);
    collectionView_->setFrame(
        ui::Rect(10, photoPrompt_->frame().maxY() + 5, W - 20, gridHeight(width(), int(selectedPhotos_.size()))));
    locationBtn_->setFrame(ui::Rect(10, collectionView_->frame().maxY() + 5, 320, 44));
    submitBtn_->setFrame(ui::Rect(0, locationBtn_->frame().maxY() + 5, 250, 44));
    // The submit button is centered on the cell's width.
    submitBtn_->setCenterX(width() / 2);

    const double bottom = submitBtn_->frame().maxY();
    // Only a change of bottom is reported, so a layout that moves nothing tells the owner nothing.
    if (bottom == lastCellHeight_)
        return;
    lastCellHeight_ = bottom;
    // The owner reloads its table in answer: not from inside this layout pass.
    pf::mainQueue().async(ui::guard(this, [bottom](QuestionCell* self) {
        if (auto d = self->delegate_.lock())
            d->questionCell(self, bottom + 20);
    }));
}

// ---- photo grid -------------------------------------------------------------------------

ui::CollectionViewCell* QuestionCell::cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<ui::PhotoPickerDemoCell>(kPhotoCell, ip);
    if (!cell)
        return cv->dequeueReusableCellWithReuseIdentifier(kPhotoCell, ip);
    ui::Button* del = cell->deleteButton();
    // The "wired" property marks a button that already has its target, so a reused cell does not
    // get a second one.
    if (!del->property("wired").toBool()) {
        // Cells are reused: the button reads the item it stands for when tapped.
        del->setProperty("wired", true);
        del->addTarget(ui::guard(this, [del](QuestionCell* self) { self->deleteBtnClik(del->tag()); }));
    }
    const int i = ip.item();
    // Items past the photos show the add picture and no delete button.
    if (i >= int(selectedPhotos_.size())) {
        cell->setPhoto(ui::Image::named(QStringLiteral("AlbumAddBtn")), {});
        del->setHidden(true);
    } else {
        // A photo without a matching asset gets an empty asset.
        cell->setPhoto(selectedPhotos_[i], i < int(selectedAssets_.size()) ? selectedAssets_[i] : pf::PhotoAsset{});
        del->setHidden(false);
        del->setTag(i);
    }
    cell->videoMark()->setHidden(true);
    return cell;
}

bool QuestionCell::canMoveItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip)
{
    // Only photo items can be moved; the add item stays where it is.
    return ip.item() < int(selectedPhotos_.size());
}

bool QuestionCell::canMoveItemToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to)
{
    const int n = int(selectedPhotos_.size());
    // Neither end of a move may be the add item.
    return from.item() < n && to.item() < n;
}

void QuestionCell::itemDidMoveToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to)
{
    const int a = from.item(), b = to.item();
    const int n = int(selectedPhotos_.size());
    // Indexes out of range, or equal ones, change nothing.
    if (a < 0 || b < 0 || a >= n || b >= n || a == b)
        return;
    std::swap(selectedPhotos_[a], selectedPhotos_[b]);
    // Assets are swapped only when both positions have one, keeping them in step with the photos
    // where they exist.
    if (a < int(selectedAssets_.size()) && b < int(selectedAssets_.size()))
        std::swap(selectedAssets_[a], selectedAssets_[b]);
    // Reloading gives each delete button the tag of its new position.
    collectionView_->reloadData();
}

void QuestionCell::didSelectItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip)
{
    endEditing(true);
    if (ip.item() < int(selectedPhotos_.size())) {
        // Tapping a photo previews it; tapping the add item asks whether to take a photo or pick
        // from the album.
        showPreview(ip.item());
        return;
    }
    photos::chooseSource(this, ui::guard(this, &QuestionCell::takePhoto),
                         ui::guard(this, &QuestionCell::pushImagePickerController));
}

pf::PhotoPickerModel::Options QuestionCell::pickerOptions() const
{
    // The picker starts from the current assets, and its result replaces the whole selection.
    return photos::gridPickerOptions(kMaxAlbumPhotos, selectedAssets_, isSelectOriginalPhoto_);
}

void QuestionCell::setSelection(const pf::PhotoPickerModel::Result& result)
{
    // The selection is rebuilt from the result, not merged with what was there.
    selectedPhotos_.clear();
    for (const QImage& img : result.photos)
        selectedPhotos_.emplace_back(img);
    selectedAssets_ = result.assets;
    isSelectOriginalPhoto_ = result.isSelectOriginalPhoto;
}

void QuestionCell::pushImagePickerController()
{
    if (photosFull())
        return;
    photos::presentPicker(presenter(), pickerOptions(),
                          ui::guard(this, [](QuestionCell* self, const pf::PhotoPickerModel::Result& r) {
                              self->setSelection(r);
                              // After the album, the owner is also asked to refresh its table;
                              // after a preview it is not.
                              self->photosChanged(true);
                          }));
}

void QuestionCell::showPreview(int index)
{
    // Video items open no preview.
    if (index < int(selectedAssets_.size()) && selectedAssets_[index].isVideo)
        return;
    photos::presentPreview(presenter(), pickerOptions(), index,
                           ui::guard(this, [](QuestionCell* self, const pf::PhotoPickerModel::Result& r) {
                               self->setSelection(r);
                               self->photosChanged(false);
                           }));
}

void QuestionCell::takePhoto()
{
    if (photosFull())
        return;
    photos::takePhoto(ui::guard(this, [](QuestionCell* self, const QImage& picture, const pf::PhotoAsset& asset) {
        // A camera photo is appended to both lists, keeping them in the same order.
        self->selectedAssets_.push_back(asset);
        self->selectedPhotos_.emplace_back(picture);
        self->photosChanged(false);
    }));
}

void QuestionCell::deleteBtnClik(int index)
{
    // A tag out of range, left over from a stale cell, is ignored.
    if (index < 0 || index >= int(selectedPhotos_.size()))
        return;
    // The data shrinks before the batch delete so the item count matches; the reload after the
    // animation gives each button its new tag.
    selectedPhotos_.erase(selectedPhotos_.begin() + index);
    if (index < int(selectedAssets_.size()))
        selectedAssets_.erase(selectedAssets_.begin() + index);
    collectionView_->performBatchUpdates(
        [this, index] { collectionView_->deleteItemsAtIndexPaths({ui::IndexPath::forItem(index, 0)}); },
        ui::guard(this, [](QuestionCell* self, bool) { self->collectionView_->reloadData(); }));
    photosChanged(true);
}

void QuestionCell::photosChanged(bool tellOwner)
{
    collectionView_->reloadData();
    // The grid's height follows the count; a new height is reported from the layout.
    setNeedsLayout();
    // The owner is asked to refresh its table only when the caller wants it.
    if (tellOwner)
        if (auto d = delegate_.lock())
            d->questionCellrefreshTableView(this);
}

// ---- submitting ---------------------------------------------------------------------------

void QuestionCell::submitButton()
{
    if (submission_)
        return;  // one submission at a time
    endEditing(true);
    // A blank title stops the submission.
    if (ui::nothingTyped(questionTextView_->text(), QStringLiteral("请描述您的问题！")))
        return;
    // The whole offer (none chosen yet) or no tag at all.
    if (flagArray_.size() != 1) {
        ui::ProgressHUD::showInfo(QStringLiteral("请选择问题的标签！"));
        return;
    }
    QuestionSubmission::Question q;
    // The single tag left in the list is the question's topic.
    q.topic = flagArray_.front().tagname;
    q.uid = account_ ? account_->uid() : QString();
    // The address is set only while a place is chosen.
    q.addr = city_;
    // The detail text passes through keptTyped; the title goes exactly as typed.
    q.detail = ui::keptTyped(replenishTextView_->text());
    q.title = questionTextView_->text();
    std::vector<QImage> photos;
    for (const ui::Image& img : selectedPhotos_)
        photos.push_back(img.qimage());

    // The button stays disabled, and the HUD's mask stays up, until the submission finishes.
    submitBtn_->setEnabled(false);
    ui::ProgressHUD::showWithMask();
    // The completion is guarded by the cell, so it does nothing once the cell is gone.
    submission_ = QuestionSubmission::start(q, photos, ui::guard(this, &QuestionCell::submissionFinished));
}

void QuestionCell::submissionFinished(bool ok)
{
    // The submission is released first, so the next tap on submit can start a new one.
    submission_.reset();
    submitBtn_->setEnabled(true);
    if (ok)
        ui::ProgressHUD::showSuccess(QStringLiteral("提交成功！"));
    else
        ui::ProgressHUD::showError(QStringLiteral("提交失败！"));
}
