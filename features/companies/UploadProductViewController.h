#pragma once
// "上传产品": a merchant's form for a new product of one of the merchant's classes: name,
// class and kind from drop-downs, introduction and one picture from the camera or the
// album. "提交" puts the picture into the object store (with a token from the service),
// then sends the product with the picture's address and opens the class's products.

#include "common/AccountModel.h"
#include "common/PhotoChooser.h"
#include "common/VLTextView.h"
#include "features/companies/ProductClassChooser.h"
#include "features/companies/ProductClassModels.h"
#include "platform/media/Photos.h"
#include "platform/net/RequestOwner.h"
#include "platform/services/ObjectStoreUpload.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ReorderableFlowLayout.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

// A field button: its title with the arrow picture 10 points to its right.
class WUTitleButton : public ui::Button {
public:
    explicit WUTitleButton(const ui::Rect& frame = {}, QWidget* parent = nullptr);
    void layoutSubviews() override;
};

class UploadProductViewController : public ui::ViewController,
                                    public ProductClassTableControllerDelegate,
                                    public ui::ReorderableCollectionViewDataSource,
                                    public ui::CollectionViewDelegate {
public:
    UploadProductViewController();
    ~UploadProductViewController() override;

    // Set by the opener before the form is built.
    void setProductArray(std::vector<ProductClassModelPtr> v) { productArray_ = std::move(v); }
    void setFirstProductName(const QString& v) { firstProductName_ = v; }
    void setPfid(const QString& v) { pfid_ = v; }
    void setProductKindArray(std::vector<ProductKindModelPtr> v) { productKindArray_ = std::move(v); }
    void setFirstProductKindName(const QString& v) { firstProductKindName_ = v; }
    void setBid(const QString& v) { bid_ = v; }
    // Told after a product went up.
    void setDidUpload(std::function<void()> f) { didUpload_ = std::move(f); }

    // The chosen class's id and kind's id.
    const QString& ID() const { return id_; }
    const QString& bid() const { return bid_; }
    ui::TextField* productField() const { return productField_; }
    ui::Label* productClassLab() const { return productClassLab_; }
    ui::Label* productKindLab() const { return productKindLab_; }
    WUTitleButton* classButton() const { return classButton_; }
    WUTitleButton* kindButton() const { return kindButton_; }
    VLTextView* textView() const { return textView_; }
    ui::CollectionView* collectionView() const { return collectionView_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    WUCoverView* menu() const { return menu_; }
    const std::vector<QImage>& selectedPhotos() const { return selectedPhotos_; }
    const std::vector<pf::PhotoAsset>& selectedAssets() const { return selectedAssets_; }

    // The object-store key of an upload: one name no other upload takes (the user, the
    // second, a random part).
    static QString uploadKey(const QString& uid, qint64 seconds);

    void send();
    void clickProductClassButton(ui::Button* button);
    void clickProductKindButton(ui::Button* button);
    void takePhoto();
    void pushImagePickerController();
    void deleteBtnClik(int index);

    void productClassTableControllerChooseProductClass(ProductClassTableController*,
                                                       const ProductClassModelPtr& chosen) override;
    void productClassTableControllerChooseProductKind(ProductClassTableController*,
                                                      const ProductKindModelPtr& chosen) override;

    int numberOfItemsInSection(ui::CollectionView*, int) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    bool canMoveItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip) override;
    bool canMoveItemToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to) override;
    void itemDidMoveToIndexPath(ui::CollectionView*, const ui::IndexPath& from, const ui::IndexPath& to) override;
    void didSelectItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

protected:
    void viewDidLoad() override;

private:
    void buildForm();
    void configCollectionView(double y);
    pf::PhotoPickerModel::Options pickerOptions() const;
    // What a picker or preview hands back replaces the picture.
    photos::Picked picked();
    void setSelection(const pf::PhotoPickerModel::Result& result);
    void photosChanged();
    void tokenArrived(const QJsonValue& reply);
    void sendProduct(const QString& imageAddress);
    void failed();

    std::vector<ProductClassModelPtr> productArray_;
    QString firstProductName_;
    QString pfid_;
    std::vector<ProductKindModelPtr> productKindArray_;
    QString firstProductKindName_;
    QString bid_;
    std::function<void()> didUpload_;

    QString id_;
    bool isProductKind_ = false;
    std::shared_ptr<AccountModel> account_;
    QPointer<WUCoverView> menu_;
    QPointer<ui::ScrollView> scrollView_;
    QPointer<ui::TextField> productField_;
    QPointer<WUTitleButton> classButton_;
    QPointer<WUTitleButton> kindButton_;
    QPointer<ui::Label> productClassLab_;
    QPointer<ui::Label> productKindLab_;
    QPointer<ui::Label> productImageLab_;
    QPointer<VLTextView> textView_;
    QPointer<ui::CollectionView> collectionView_;
    std::vector<QImage> selectedPhotos_;
    std::vector<pf::PhotoAsset> selectedAssets_;
    bool isSelectOriginalPhoto_ = false;
    double itemWH_ = 0;
    pf::RequestOwner requests_;
    std::unique_ptr<pf::ObjectStoreUploadManager> upload_;
};
