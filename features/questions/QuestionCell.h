#pragma once
// The whole question form, the ask screen's only row: the tag chooser, the title, an
// optional supplement, a grid of photos from the album (nine at a time) or the camera
// that can be deleted and dragged onto each other, an optional place and "提交". It
// reports the height it needs and asks its owner to reload when its content changes
// size. "提交" checks the form, then hands the question to a QuestionSubmission.

#include "common/AccountModel.h"
#include "features/questions/AskModels.h"
#include "features/questions/FlagView.h"
#include "features/questions/QuestionSubmission.h"
#include "platform/media/Photos.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ReorderableFlowLayout.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QuestionCell;

class QuestionCellDelegate {
public:
    virtual ~QuestionCellDelegate() = default;
    virtual void questionCellrefreshTableView(QuestionCell* cell) = 0;
    virtual void questionCell(QuestionCell* cell, double cellHeight) = 0;
};

class QuestionCell : public ui::TableViewCell,
                     public ui::ReorderableCollectionViewDataSource,
                     public ui::CollectionViewDelegate {
public:
    static constexpr double kMargin = 4;

    explicit QuestionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    ~QuestionCell() override;

    // Set by the owner for every display, in this order.
    void setDelegate(std::weak_ptr<QuestionCellDelegate> d) { delegate_ = std::move(d); }
    void setFlagArray(const std::vector<QuizFlagModel>& tags);
    void setIsCompany(bool on) { isCompany_ = on; }
    void setLocationCity(const QString& city);

    const std::vector<QuizFlagModel>& flagArray() const { return flagArray_; }
    bool isCompany() const { return isCompany_; }
    const QString& locationCity() const { return locationCity_; }
    // The place sent with the question: set while the location button is selected.
    const std::optional<QString>& city() const { return city_; }
    double lastCellHeight() const { return lastCellHeight_; }

    FlagView* flagView() const { return flagView_; }
    ui::TextView* questionTextView() const { return questionTextView_; }
    ui::TextView* replenishTextView() const { return replenishTextView_; }
    ui::CollectionView* collectionView() const { return collectionView_; }
    ui::ReorderableFlowLayout* layout() const { return layout_; }
    ui::Button* locationBtn() const { return locationBtn_; }
    ui::Button* submitBtn() const { return submitBtn_; }
    const std::vector<ui::Image>& selectedPhotos() const { return selectedPhotos_; }
    const std::vector<pf::PhotoAsset>& selectedAssets() const { return selectedAssets_; }
    bool isSubmitting() const { return submission_ != nullptr; }

    // The grid's height for `photos` photos in a cell `cellWidth` wide.
    static double gridHeight(double cellWidth, int photos);

    void locationBtnClick();
    void submitButton();
    void deleteBtnClik(int index);
    // Both add nothing, saying so, once nine photos are chosen.
    void pushImagePickerController();
    void takePhoto();
    // What a picker hands back replaces the selection.
    void setSelection(const pf::PhotoPickerModel::Result& result);

    void layoutSubviews() override;

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(selectedPhotos_.size()) + 1; }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    bool canMoveItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip) override;
    bool canMoveItemToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to) override;
    void itemDidMoveToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

private:
    void configCollectionView();
    ui::Label* addPrompt(const QString& text);
    void showPreview(int index);
    void photosChanged(bool tellOwner);
    void submissionFinished(bool ok);
    bool photosFull() const;
    pf::PhotoPickerModel::Options pickerOptions() const;

    std::weak_ptr<QuestionCellDelegate> delegate_;
    std::vector<QuizFlagModel> flagArray_;
    bool isCompany_ = false;
    QString locationCity_;
    std::optional<QString> city_;
    std::shared_ptr<AccountModel> account_;
    double lastCellHeight_ = 0;

    std::vector<ui::Image> selectedPhotos_;
    std::vector<pf::PhotoAsset> selectedAssets_;
    bool isSelectOriginalPhoto_ = false;

    ui::Label* flagPrompt_ = nullptr;
    ui::Label* titlePrompt_ = nullptr;
    ui::Label* replenishPrompt_ = nullptr;
    ui::Label* photoPrompt_ = nullptr;
    FlagView* flagView_ = nullptr;
    ui::TextView* questionTextView_ = nullptr;
    ui::TextView* replenishTextView_ = nullptr;
    ui::CollectionView* collectionView_ = nullptr;
    ui::ReorderableFlowLayout* layout_ = nullptr;
    ui::Button* locationBtn_ = nullptr;
    ui::Button* submitBtn_ = nullptr;

    std::shared_ptr<QuestionSubmission> submission_;
};
