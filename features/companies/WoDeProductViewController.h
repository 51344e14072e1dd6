/*
 * Declares the "我的产品" screen, its class row cell and the three-button bottom bar. The bar reports
 * its first two buttons to a weakly held delegate, and the screen implements that delegate as well
 * as the table's data source and delegate. Row count comes straight from productClassArray_ and
 * every row is kRowHeight high. View fields are QPointers, so they read as null once their views
 * are gone.
 */
#pragma once
// "我的产品": a merchant's product classes, a bar to create a class (its name field rides
// above the keyboard), to upload a product and "产品认证". The product kinds come with
// the classes and go to the upload form.

#include "common/AccountModel.h"
#include "features/companies/ProductClassModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

#include <memory>
#include <vector>

// One class row: its picture, its name and its picture count.
class ProdutClassCell : public ui::TableViewCell {
public:
    // The default identifier equals the one the screen registers and dequeues.
    explicit ProdutClassCell(const QString& reuseIdentifier = QStringLiteral("ProdutClassCell"),
                             QWidget* parent = nullptr);
    const ProductClassModelPtr& productM() const { return model_; }
    void setProductM(ProductClassModelPtr m);
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* detailLab() const { return detailLab_; }
    void layoutSubviews() override;

private:
    // Kept so productM returns the model the row currently shows; it may be null.
    ProductClassModelPtr model_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> detailLab_;
};

class ProductBottomView;

class ProductBottomViewDelegate {
public:
    virtual ~ProductBottomViewDelegate() = default;
    virtual void productBottomViewClickNewBuildButton(ProductBottomView* view, ui::Button* button) = 0;
    virtual void productBottomViewClickUploadButton(ProductBottomView* view, ui::Button* button) = 0;
};

// "新建产品分类", "上传产品", "产品认证" side by side; the last has no action here.
class ProductBottomView : public ui::View {
public:
    // The same 44 points the screen uses for the new-class toolbar, so both sit at the same bottom
    // position.
    static constexpr double kHeight = 44;
    explicit ProductBottomView(const ui::Rect& frame, QWidget* parent = nullptr);
    void setDelegate(ui::WeakDelegate<ProductBottomViewDelegate> d) { delegate_ = std::move(d); }
    ui::Button* buildBtn() const { return buildBtn_; }
    ui::Button* uploadBtn() const { return uploadBtn_; }
    ui::Button* authBtn() const { return authBtn_; }
    void layoutSubviews() override;

private:
    // Held weakly; clicks reach the delegate only while it is alive.
    ui::WeakDelegate<ProductBottomViewDelegate> delegate_;
    QPointer<ui::Button> buildBtn_;
    QPointer<ui::Button> uploadBtn_;
    QPointer<ui::Button> authBtn_;
};

class WoDeProductViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ProductBottomViewDelegate {
public:
    // Fits the cell's 50-point icon with 5 points above and below.
    static constexpr double kRowHeight = 60;

    WoDeProductViewController();
    ~WoDeProductViewController() override;

    ui::TableView* tableView() const { return tableView_; }
    ProductBottomView* bottomView() const { return bottomView_; }
    ui::View* buildToolbar() const { return buildToolbar_; }
    ui::TextField* textField() const { return textField_; }
    ui::Button* confirmBtn() const { return confirmBtn_; }
    ui::Label* promptLabel() const { return promptLabel_; }
    const std::vector<ProductClassModelPtr>& productClassArray() const { return productClassArray_; }
    const std::vector<ProductKindModelPtr>& productKindArray() const { return productKindArray_; }

    void loadNewData();

    // No clamping; cellForRowAtIndexPath still bounds-checks each row.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(productClassArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

    void productBottomViewClickNewBuildButton(ProductBottomView*, ui::Button*) override;
    void productBottomViewClickUploadButton(ProductBottomView*, ui::Button*) override;

protected:
    void viewDidLoad() override;

private:
    void keyboardFrameWillChange(const pf::Notification& n);
    void textFieldEditingChange();
    void clickConfirmButton();
    void showPrompt();

    std::shared_ptr<AccountModel> account_;
    QPointer<ui::TableView> tableView_;
    QPointer<ProductBottomView> bottomView_;
    QPointer<ui::View> buildToolbar_;
    QPointer<ui::TextField> textField_;
    QPointer<ui::Button> confirmBtn_;
    QPointer<ui::Label> promptLabel_;
    std::vector<ProductClassModelPtr> productClassArray_;
    std::vector<ProductKindModelPtr> productKindArray_;
    // Stays default until viewDidLoad registers the keyboard observer; the destructor removes it
    // only when set.
    pf::ObserverId keyboardObserver_{};
    pf::RequestOwner requests_;
};
