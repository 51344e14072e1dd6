/*
 * Shows the tags offered after sign-up as a four-column grid and lets the user toggle each one.
 * The done button posts the chosen tags for the stored account, then enters the app. viewDidLoad
 * calls setupNav, creatCollectionView and loadData in that order, so the grid exists before the
 * tag list reply reloads it. dataArray_ holds the offered models and checkedArray_ holds one
 * YES/NO map per model at the same index. chooseArray_ keeps the selected models in tap order;
 * cellChecked keeps the three in step, and finish reads only chooseArray_.
 */
#include "features/account/VLPublishViewController.h"

#include "common/AccountSteps.h"
#include "common/Paging.h"
#include "common/ShellScreens.h"
#include "features/account/PublishFlagCell.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {
// Registered in creatCollectionView and dequeued in cellForItemAtIndexPath; both must use this
// same identifier.
const QString kVLPublishCellId = QStringLiteral("PublishFlagCell");
// The key and the two values of each checkedArray_ entry; cellChecked treats any value other than
// kYes as unchecked.
const QString kChecked = QStringLiteral("checked");
const QString kYes = QStringLiteral("YES");
const QString kNo = QStringLiteral("NO");
}  // namespace

void VLPublishViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupNav();
    creatCollectionView();
    // Must come after creatCollectionView, because the reply calls initDataSource and reloads
    // collectionView_.
    loadData();
}

void VLPublishViewController::setupNav()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("订阅感兴趣的标签"));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("完成"), ui::guard(this, &VLPublishViewController::finish)));
    // Read once as the screen loads; finish sends an empty uid when no account is stored.
    account_ = AccountModel::storedAccount();
}

void VLPublishViewController::creatCollectionView()
{
    const ui::Rect bounds = view()->bounds();
    // Four columns, with 5 points at each side and three 5-point gaps, so 4 * w + 25 equals the
    // width. On a 375-point view w is 87.5, giving items 87.5 wide and 107.5 high.
    const double w = (bounds.width - 25) / 4;
    auto* layout = new ui::CollectionViewFlowLayout;
    layout->setItemSize(ui::Size(w, w + 20));
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(5);
    layout->setSectionInset(ui::EdgeInsets(10, 5, 0, 5));
    collectionView_ = new ui::CollectionView(bounds, layout);
    collectionView_->setBackgroundColor(ui::Color::whiteColor());
    // shared_from_this needs the controller to be owned by a shared_ptr before viewDidLoad runs.
    // The same pointer serves as data source and delegate.
    auto self = std::static_pointer_cast<VLPublishViewController>(shared_from_this());
    collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    view()->addSubview(collectionView_);
    collectionView_->registerClass<PublishFlagCell>(kVLPublishCellId);
}

void VLPublishViewController::loadData()
{
    // An HTTP error and a reply that listReply rejects both go to accountform::showRequestFailed.
    requests_->GET(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("loginTopicjk")), QJsonObject(),
                   listReply(ui::guard(this,
                                       [](VLPublishViewController* self, const QJsonValue& reply) {
                                           const QJsonValue list = reply.toObject().value(QLatin1String("topiclist"));
                                           // Models are appended to dataArray_, and initDataSource
                                           // then sizes checkedArray_ to match with every tag
                                           // unchecked.
                                           for (auto& m : PublishFlagModel::listFromJson(list.toArray()))
                                               self->dataArray_.push_back(std::move(m));
                                           // Must run before reloadData: cellChecked ignores rows
                                           // beyond checkedArray_, so cells drawn before this
                                           // would get no state.
                                           self->initDataSource();
                                           self->collectionView_->reloadData();
                                       }),
                             &accountform::showRequestFailed),
                   &accountform::showRequestFailed);
}

void VLPublishViewController::initDataSource()
{
    // Cleared first so it ends the same length as dataArray_; chooseArray_ is not touched here.
    checkedArray_.clear();
    for (size_t i = 0; i < dataArray_.size(); ++i)
        checkedArray_.push_back(QVariantMap{{kChecked, kNo}});
}

int VLPublishViewController::numberOfItemsInSection(ui::CollectionView*, int) { return int(dataArray_.size()); }

ui::CollectionViewCell* VLPublishViewController::cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // When the typed dequeue gives nothing, the untyped cell is returned as it is, with no model
    // and no check state.
    auto* cell = cv->dequeueReusableCell<PublishFlagCell>(kVLPublishCellId, ip);
    if (!cell)
        return cv->dequeueReusableCellWithReuseIdentifier(kVLPublishCellId, ip);
    if (ip.item() >= 0 && ip.item() < int(dataArray_.size()))
        cell->setPublishM(dataArray_[size_t(ip.item())]);
    // With isSelected false, only the stored state is copied to the cell, so a reused cell never
    // keeps another row's tick.
    cellChecked(cell, ip.item(), false);
    return cell;
}

void VLPublishViewController::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // cellForItemAtIndexPath may give null, and a cell of another type fails the dynamic_cast;
    // either way cellChecked returns without changing anything.
    cellChecked(dynamic_cast<PublishFlagCell*>(cv->cellForItemAtIndexPath(ip)), ip.item(), true);
}

void VLPublishViewController::cellChecked(PublishFlagCell* cell, int row, bool isSelected)
{
    // A null cell, or a row out of range for either vector, leaves both state and cell untouched.
    if (!cell || row < 0 || row >= int(checkedArray_.size()) || row >= int(dataArray_.size()))
        return;
    QVariantMap& state = checkedArray_[size_t(row)];
    const bool checked = state.value(kChecked).toString() == kYes;
    if (!isSelected) {
        cell->setChecked(checked);
        return;
    }
    const PublishFlagModelPtr model = dataArray_[size_t(row)];
    // Toggle: an unchecked tag becomes YES and is appended to chooseArray_. A checked tag becomes
    // NO, and every entry equal to its model pointer is removed. Tapping row 2 twice leaves
    // chooseArray_ as it was before.
    if (!checked) {
        state[kChecked] = kYes;
        cell->setChecked(true);
        chooseArray_.push_back(model);
    } else {
        state[kChecked] = kNo;
        cell->setChecked(false);
        chooseArray_.erase(std::remove(chooseArray_.begin(), chooseArray_.end(), model), chooseArray_.end());
    }
}

void VLPublishViewController::finish()
{
    // Each chosen tag becomes a {tid, tname} object, in tap order; an empty selection still posts
    // an empty list.
    QJsonArray list;
    for (const PublishFlagModelPtr& m : chooseArray_)
        list.append(QJsonObject{{"tid", m->tid}, {"tname", m->tname}});
    const QString uid = account_ ? account_->uid() : QString();
    // The user goes on into the app after any answer: this screen has no way back, so a
    // failing subscription service must not keep a new user here. A failure is told.
    const account::Step step = account::Step::begin();
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("loginFocusjk")),
                    QJsonObject{{"uid", uid}, {"list", list}},
                    ui::guard(this,
                              [step](VLPublishViewController*, const QJsonValue& reply) {
                                  if (!step.isLatest())
                                      return;
                                  const QString message = reply.toObject().value(QLatin1String("message")).toString();
                                  // Any message other than ok, compared without case, is shown as
                                  // a failure, and then the app is entered just as on success.
                                  if (message.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
                                      ui::ProgressHUD::showError(QStringLiteral("订阅失败!"));
                                  accountform::enterApp(step);
                              }),
                    ui::guard(this, [step](VLPublishViewController*, const pf::HTTPError&) {
                        if (!step.isLatest())
                            return;
                        ui::ProgressHUD::showError(QStringLiteral("订阅失败!"));
                        accountform::enterApp(step);
                    }));
}
