#pragma once
// The crop-class chooser in a side panel. CoverView dims the whole window and slides a
// CoverViewController's view in from the right over two thirds of it; a tap on the
// dimmed strip, a swipe to the right, the panel's back button or a chosen crop slide
// it out again and take the cover away. Each "更多>" makes a new cover and chooser:
//
//   CoverView* cover = CoverView::share();
//   cover->show();                                                     // first: the size
//   cover->setViewController(std::make_shared<CoverViewController>());
//
// The chooser lists the service's crop classes as sections that open and close, each
// holding its crops; choosing one posts "UIChooseCropClassFlagNotification" with the
// crop's name under "key".

#include "features/questions/AskModels.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CoverViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    using Block = std::function<void()>;

    CoverViewController();
    ~CoverViewController() override;

    void setBlock(Block block) { block_ = std::move(block); }
    ui::View* topView() const { return topView_; }
    ui::TableView* tableView() const { return tableView_; }
    const std::vector<CropClassModel>& sectionTitleArray() const { return sectionTitleArray_; }
    // The crops of class `section`, when its list has arrived in this refresh.
    const std::vector<CropModel>* cropsOf(int section) const;
    const std::vector<bool>& isOpen() const { return isOpen_; }

    void loadNewData();
    void selectSection(int section);
    void clickBackButton();

    int numberOfSectionsInTableView(ui::TableView*) override { return int(sectionTitleArray_.size()); }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 50; }
    double heightForHeaderInSection(ui::TableView*, int) override { return 44; }
    ui::View* viewForHeaderInSection(ui::TableView* tv, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void setupTopView();
    void setupTableView();
    void loadData();
    // Asks for the next classes' lists in order, a few at a time: thousands of classes
    // must not put thousands of requests on their way at once.
    void askMore();
    void askList(int section);
    void endRefreshing();

    Block block_;
    QPointer<ui::View> topView_;
    QPointer<ui::TableView> tableView_;
    std::vector<CropClassModel> sectionTitleArray_;
    std::map<int, std::vector<CropModel>> bigDictionary_;  // by class index, this refresh only
    std::vector<bool> isOpen_;
    int generation_ = 0;       // replies of an earlier refresh are dropped
    std::vector<bool> asked_;  // this refresh's lists asked for, by class index
    int nextToAsk_ = 0;
    int inFlight_ = 0;  // this refresh's lists on their way
    bool listFailed_ = false;
    pf::RequestOwner requests_;
};

class CoverView : public ui::View {
public:
    static constexpr double kSlideSeconds = 0.5;

    // A new cover on every call.
    static CoverView* share();
    explicit CoverView(QWidget* parent = nullptr);

    // Covers the key window.
    void show();
    // Keeps the chooser and slides its view in to one third of the cover's width.
    void setViewController(std::shared_ptr<CoverViewController> vc);
    CoverViewController* ViewController() const { return vc_.get(); }
    // Slides the panel out and takes the cover away.
    void handleSwipes();
    bool isClosing() const { return closing_; }

    void touchesBegan(const ui::Touch& t) override;

private:
    std::shared_ptr<CoverViewController> vc_;
    bool closing_ = false;
};
