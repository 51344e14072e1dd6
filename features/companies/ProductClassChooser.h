#pragma once
// The drop-down of the upload form's class and kind buttons: a clear cover over the
// whole window holding a popover picture under the tapped button with the list inside;
// a touch outside the picture closes it.

#include "features/companies/ProductClassModels.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ProductClassTableController;

class ProductClassTableControllerDelegate {
public:
    virtual ~ProductClassTableControllerDelegate() = default;
    virtual void productClassTableControllerChooseProductClass(ProductClassTableController*,
                                                               const ProductClassModelPtr& chosen) = 0;
    virtual void productClassTableControllerChooseProductKind(ProductClassTableController*,
                                                              const ProductKindModelPtr& chosen) = 0;
};

// The classes (by `pfname`) or the kinds (by `bname`) as plain rows.
class ProductClassTableController : public ui::TableViewController {
public:
    void setDelegate(ui::WeakDelegate<ProductClassTableControllerDelegate> d) { delegate_ = std::move(d); }
    void setProductArray(std::vector<ProductClassModelPtr> classes) { classes_ = std::move(classes); }
    void setProductKindArray(std::vector<ProductKindModelPtr> kinds) { kinds_ = std::move(kinds); }
    bool isProductKind() const { return isProductKind_; }
    void setIsProductKind(bool on) { isProductKind_ = on; }
    ui::Label* promptLabel() const { return prompt_; }

    int numberOfRowsInSection(ui::TableView*, int) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    ui::WeakDelegate<ProductClassTableControllerDelegate> delegate_;
    std::vector<ProductClassModelPtr> classes_;
    std::vector<ProductKindModelPtr> kinds_;
    bool isProductKind_ = false;
    QPointer<ui::Label> prompt_;
};

class WUCoverView : public ui::View {
public:
    using Block = std::function<void(WUCoverView*)>;

    static WUCoverView* menu();

    ui::View* content() const { return content_; }
    void setContent(ui::View* content);
    const ui::ViewControllerPtr& TableController() const { return controller_; }
    // Keeps the controller and shows its view.
    void setTableController(ui::ViewControllerPtr controller);
    void setBlock(Block block) { block_ = std::move(block); }
    ui::ImageView* dropImage();

    // Over the key window, the picture hung under `from`.
    void show(ui::View* from);
    // Takes the cover away (it is deleted), then calls the block.
    void dismiss();

    void touchesBegan(const ui::Touch& t) override;

private:
    WUCoverView();
    QPointer<ui::View> content_;
    ui::ViewControllerPtr controller_;
    Block block_;
    QPointer<ui::ImageView> dropImage_;
};
