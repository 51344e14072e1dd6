#pragma once
// The article screen, opened with the article's news id: the rendered body, the related
// tags and the comments in one grouped table, and a toolbar that likes, collects,
// comments and shares. Only its own body cell's height reports count.

#include "features/news/ArticleCells.h"
#include "features/news/ArticleModels.h"
#include "features/news/CommentModel.h"
#include "features/news/WenZhangToolBar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/services/ShareService.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <vector>

class WenZhangXiangqingController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public WenZhangToolBarDelegate,
                                    public MetaCellDelegate,
                                    public CommentCellDelegate {
public:
    enum Section { Body = 0, Tags = 1, Comments = 2 };

    WenZhangXiangqingController();
    ~WenZhangXiangqingController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& id) { id_ = id; }

    ui::TableView* tableView() const { return tableView_; }
    WenZhangToolBar* toolbar() const { return toolbar_; }
    const MetaModelPtr& metaM() const { return metaM_; }
    const std::vector<CommentFrameModelPtr>& commentArray() const { return commentArray_; }
    const std::vector<tagModelPtr>& tagArray() const { return tagArray_; }
    const std::vector<VotesModelPtr>& votesArray() const { return votesArray_; }
    double cellHeight() const { return cellHeight_; }
    // The body is laid out: the tags and comments show under it from then on.
    bool bodyShown() const { return metaM_ && metaM_->bodyShown; }

    void loadWenZhangData();
    void intoCommentView();
    void share();
    // The platform the tile's title names, then the share of this article to it.
    void shareTextToWechat(const QString& tileTitle);

    void wenZhangToolbar(WenZhangToolBar* bar, ui::Button* button, int type, const MetaModelPtr& metaM) override;
    void metaCell(MetaCell* cell, VLButton* shareButton) override;
    void commentCell(CommentCell* cell, const CommentFrameModelPtr& frame) override;

    int numberOfSectionsInTableView(ui::TableView*) override { return 3; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void articleLoaded(const QJsonValue& reply, const pf::ReplyInfo& info);
    void refreshTableView(const pf::Notification& n);
    void toggle(int type);
    void toggled(int type, const QJsonValue& reply);
    void push(ui::ViewControllerPtr vc);
    pf::ShareWebPage creatMessageObject() const;

    QString id_;
    QPointer<WenZhangToolBar> toolbar_;
    QPointer<ui::TableView> tableView_;
    std::vector<CommentFrameModelPtr> commentArray_;
    QString commentCount_;  // the article's own count, or the rows shown
    std::vector<tagModelPtr> tagArray_;
    std::vector<VotesModelPtr> votesArray_;
    MetaModelPtr metaM_;
    double cellHeight_ = 0;
    QString sectionTitle_;
    bool toggling_ = false;
    pf::RequestOwner requests_;
};
