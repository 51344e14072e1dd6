#pragma once
// The sex chooser: "保密", "男", "女". A tap sends the row's text; an "ok" reply says
// "修改成功！", tells the delegate and pops the chooser; anything else says "修改失败！"
// and leaves it open.
// No second change is sent while one is out.

#include "platform/net/RequestOwner.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WeakDelegate.h"

class SexTableController;

class SexTableControllerDelegate {
public:
    virtual ~SexTableControllerDelegate() = default;
    virtual void sexTableControllerChooseSex(SexTableController* chooser, const QString& sex) = 0;
};

class SexTableController : public ui::TableViewController {
public:
    static const QStringList& sexes();

    ~SexTableController() override;
    void setDelegate(ui::WeakDelegate<SexTableControllerDelegate> d) { delegate_ = std::move(d); }
    bool isSending() const { return sending_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(sexes().size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    ui::WeakDelegate<SexTableControllerDelegate> delegate_;
    bool sending_ = false;
    pf::RequestOwner manager_;
};
