/*
 * Runs the ask-a-question screen as a table with one row, and that row is the question form.
 * `viewDidLoad` starts the location lookup, builds the table, registers for the chooser
 * notifications and requests the tags. Every change to the tag offer (`flagArray_`), the place
 * (`city_`) or the reported height (`cellHeight_`) triggers `reloadTable`. `reloadTable` rebuilds
 * the row and gives the keyboard back to whichever of its fields held it. The form reports its
 * height through `questionCell(QuestionCell*, double)`, and `heightForRowAtIndexPath` then uses
 * that height for the row.
 */
#include "features/questions/QuestionViewController.h"

#include "common/KeyboardFit.h"
#include "common/Paging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {
// The reuse identifier under which the form cell is registered and dequeued.
const QString kFormCell = QStringLiteral("QuestionCell");
}

QuestionViewController::QuestionViewController() = default;

// Observers are registered with `this` as their key; removing them here means no notification
// reaches the controller after it is gone.
QuestionViewController::~QuestionViewController() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void QuestionViewController::viewDidLoad()
{
    // The table must exist before `loadFlagData` and `reloadTable`, because `reloadTable` does
    // nothing without it. Focus is requested only after the reload, because `questionCell` returns
    // null until the row has been built.
    ui::ViewController::viewDidLoad();
    getLocationCity();
    setupTableView();
    loadFlagData();
    reloadTable();
    // The title takes the keyboard as the screen opens.
    if (QuestionCell* form = questionCell())
        form->questionTextView()->becomeFirstResponder();
}

void QuestionViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The bar is shown again each time the screen appears; without a navigation controller there
    // is nothing to show.
    if (navigationController())
        navigationController()->setNavigationBarHidden(false, animated);
}

void QuestionViewController::getLocationCity()
{
    // The place is needed only while the screen is used: "when in use" is enough.
    locator_ = CityLocator::make(CityLocator::Permission::WhenInUse);
    // Kept in `locator_` so the locator lives while it searches; each place it reports is stored
    // and shown by reloading the row.
    locator_->locatePlace(ui::guard(this, [](QuestionViewController* self, const QString& place) {
        self->city_ = place;
        self->reloadTable();
    }));
}

void QuestionViewController::setupTableView()
{
    // The table fills the view's bounds as they are at load time.
    auto* table = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain, view());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->registerClass<QuestionCell>(kFormCell);
    // Data source and delegate are given as weak pointers to this controller.
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_ = table;
    scrollAboveKeyboard(table);  // the send button under nine photos comes above the keyboard
    observeChoices();
}

void QuestionViewController::observeChoices()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // Ignored unless the `kKey` entry converts to QuizFlagModel. Otherwise the offer becomes that
    // one tag alone.
    center.addObserver(this, ask::kChooseFlagButtonNotification,
                       ui::guard(this, [](QuestionViewController* self, const pf::Notification& n) {
                           const QVariant tag = n.userInfo.value(ask::kKey);
                           if (!tag.canConvert<QuizFlagModel>())
                               return;
                           self->flagArray_ = {tag.value<QuizFlagModel>()};
                           self->reloadTable();
                       }));
    center.addObserver(this, ask::kChooseFlagNotification,
                       ui::guard(this, [](QuestionViewController* self, const pf::Notification&) {
                           // Restores the followed tags as they were loaded; in company mode
                           // `flags_` is never filled, so the offer becomes empty.
                           self->flagArray_ = self->flags_;
                           self->reloadTable();
                       }));
    center.addObserver(this, ask::kChooseCropClassFlagNotification,
                       ui::guard(this, [](QuestionViewController* self, const pf::Notification& n) {
                           // The offer becomes a single tag built from an empty string and the
                           // text under `kKey`.
                           self->flagArray_ = {QuizFlagModel{QString(), n.userInfo.value(ask::kKey).toString()}};
                           self->reloadTable();
                       }));
}

void QuestionViewController::loadFlagData()
{
    QUrl url;
    // Company and product: "productTagjk" with id = `cid_`. Company only: "companyTagjk" with uid
    // = `cid_`. Otherwise: "myFocusjk" with the stored account's uid, which is empty when signed
    // out.
    if (isCompany_) {
        url = isProuduct_ ? pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("productTagjk"),
                                           {{QStringLiteral("id"), cid_}})
                          : pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("companyTagjk"),
                                           {{QStringLiteral("uid"), cid_}});
    } else {
        auto account = AccountModel::storedAccount();
        url = pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("myFocusjk"),
                             {{QStringLiteral("uid"), account ? account->uid() : QString()}});
    }
    // The same failure handler serves both a rejected list reply and an HTTP error.
    auto failed = ui::guard(this, [](QuestionViewController*, const pf::HTTPError&) {
        ui::ProgressHUD::showError(QStringLiteral("标签加载失败！"));
    });
    // A reply with no tags in it is a failed load, never an empty offer.
    requests_->POST(url, {},
                    listReply(ui::guard(this,
                                        [](QuestionViewController* self, const QJsonValue& reply) {
                                            const QJsonValue tag = reply.toObject().value(QLatin1String("tag"));
                                            // Company mode expects a single tag object. The tag is
                                            // appended only when it is an object with a non-empty
                                            // tagname, and `flags_` is left untouched.
                                            if (self->isCompany_) {
                                                // A reply without a usable tag offers nothing.
                                                const QuizFlagModel one = QuizFlagModel::fromJson(tag.toObject());
                                                if (tag.isObject() && !one.tagname.isEmpty())
                                                    self->flagArray_.push_back(one);
                                            } else {
                                                // Followed tags are appended, not replaced, to both
                                                // the offer and `flags_`. `flags_` keeps them so
                                                // that `kChooseFlagNotification` can restore them
                                                // later.
                                                const auto list = QuizFlagModel::listFromJson(tag);
                                                self->flagArray_.insert(self->flagArray_.end(), list.begin(),
                                                                        list.end());
                                                self->flags_.insert(self->flags_.end(), list.begin(), list.end());
                                            }
                                            self->reloadTable();
                                        }),
                              failed),
                    failed);
}

QuestionCell* QuestionViewController::questionCell() const
{
    // The table returns a cell only once the row has been built; before that, or if the cell is
    // not a QuestionCell, the result is null.
    return tableView_ ? dynamic_cast<QuestionCell*>(tableView_->cellForRowAtIndexPath({0, 0})) : nullptr;
}

ui::TableViewCell* QuestionViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // Returns null when the table has no form cell to give.
    auto* form = tv->dequeueReusableCell<QuestionCell>(kFormCell, ip);
    if (!form)
        return nullptr;
    // Set each time the row is built, because the table can hand back a reused cell.
    form->setDelegate(std::weak_ptr<QuestionCellDelegate>(weakSelf(this)));
    // The mode first, so the first display already shows a company tag alone.
    form->setIsCompany(isCompany_);
    form->setFlagArray(flagArray_);
    form->setLocationCity(city_);
    return form;
}

double QuestionViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // Until the form reports its height the row is one point high, so the form is
    // made and can measure itself.
    return cellHeight_ > 0 ? cellHeight_ : 1;
}

void QuestionViewController::questionCell(QuestionCell*, double cellHeight)
{
    // The stored height is what `heightForRowAtIndexPath` returns from then on; the reload applies
    // it to the row.
    cellHeight_ = cellHeight;
    reloadTable();
}

// Any drag closes the keyboard.
void QuestionViewController::scrollViewWillBeginDragging(ui::ScrollView*) { view()->endEditing(true); }

void QuestionViewController::reloadTable()
{
    if (!tableView_)
        return;
    // Captured before the reload, because rebuilding the row can take the focus away. Only a field
    // inside the table is restored, and the QPointer turns null if the reload destroys it.
    ui::View* editing = ui::View::currentFirstResponder();
    QPointer<ui::View> keep = editing && editing->isDescendantOf(tableView_) ? editing : nullptr;
    tableView_->reloadData();
    if (keep && !keep->isFirstResponder())
        keep->becomeFirstResponder();
}
