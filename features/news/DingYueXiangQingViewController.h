#pragma once
// A topic's (tag's) page, opened with its id and name. Until its own news page is built
// it names itself as the placeholder of the page and shows the tag's questions on its
// second page ("问答").

#include "common/PagedTabsHome.h"
#include "common/PlaceholderViewController.h"

#include <memory>

class WenDaFlagTableViewController;

class DingYueXiangQingViewController : public PlaceholderViewController {
public:
    DingYueXiangQingViewController();
    ~DingYueXiangQingViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const QString& name() const { return name_; }
    void setName(const QString& v) { name_ = v; }

    PagedTabsHome* home() const { return tabs_.get(); }
    std::shared_ptr<WenDaFlagTableViewController> questionPage() const { return questions_.lock(); }

protected:
    void viewDidLoad() override;

private:
    QString id_;
    QString name_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::weak_ptr<WenDaFlagTableViewController> questions_;
};
