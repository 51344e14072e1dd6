/*
 * Implements the class-or-kind list and the cover that hosts it. The list shows one of two arrays,
 * chosen by isProductKind_, and reports a tapped row to a weakly held delegate. The cover spans
 * the key window and hangs the drop picture under the tapped view. It sizes the picture around its
 * content. On any touch that reaches it, the cover removes and deletes itself, then calls its
 * block.
 */
#include "features/companies/ProductClassChooser.h"

#include "platform/ui/Window.h"

namespace {

// The registration in viewDidLoad and the dequeue in cellForRowAtIndexPath must use this same id.
const QString kUITableViewCellId = QStringLiteral("UITableViewCell");

// The drop-down's picture keeps the touches on its margins: they neither choose nor
// reach the cover behind it.
class DropImageView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    void touchesBegan(const ui::Touch&) override { }
    void touchesMoved(const ui::Touch&) override { }
    void touchesEnded(const ui::Touch&) override { }
    void touchesCancelled(const ui::Touch&) override { }
};

}  // namespace

// ---- list ---------------------------------------------------------------------------

void ProductClassTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setTableFooterView(new ui::View());
    table->registerClass(kUITableViewCellId, [](const QString& id) -> ui::TableViewCell* {
        return new ui::TableViewCell(ui::TableViewCellStyle::Default, id);
    });
    auto* prompt = new ui::Label(ui::Rect(0, 0, table->width(), 100));
    prompt->setText(QStringLiteral("      未创建分类！"));
    prompt->setTextColor(ui::Color::lightGrayColor());
    // Visibility is decided once, from the rows present when the view loads; arrays set later do
    // not change it.
    prompt->setHidden(numberOfRowsInSection(table, 0) > 0);
    view()->addSubview(prompt);
    prompt_ = prompt;
}

int ProductClassTableController::numberOfRowsInSection(ui::TableView*, int)
{
    // Counts whichever array isProductKind_ selects; the other array is ignored.
    return int(isProductKind_ ? kinds_.size() : classes_.size());
}

ui::TableViewCell* ProductClassTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ui::TableViewCell>(kUITableViewCellId, ip);
    const size_t i = size_t(ip.row);
    if (isProductKind_)
        cell->textLabel()->setText(i < kinds_.size() ? kinds_[i]->bname : QString());
    else
        cell->textLabel()->setText(i < classes_.size() ? classes_[i]->pfname : QString());
    return cell;
}

void ProductClassTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    auto d = delegate_.lock();
    const size_t i = size_t(ip.row);
    // A destroyed delegate or a negative row ends quietly; the negative check matters because i is
    // the row cast to size_t.
    if (!d || ip.row < 0)
        return;
    if (isProductKind_ && i < kinds_.size())
        d->productClassTableControllerChooseProductKind(this, kinds_[i]);
    else if (!isProductKind_ && i < classes_.size())
        d->productClassTableControllerChooseProductClass(this, classes_[i]);
}

// ---- cover --------------------------------------------------------------------------

WUCoverView::WUCoverView() : ui::View(ui::Rect()) { setBackgroundColor(ui::Color::clearColor()); }

// The constructor is private, so this is how a cover is made: a raw heap object that dismiss later
// deletes.
WUCoverView* WUCoverView::menu() { return new WUCoverView(); }

ui::ImageView* WUCoverView::dropImage()
{
    // Made on first use and added as a subview only once; setContent and show both go through
    // here.
    if (!dropImage_) {
        auto* image = new DropImageView(ui::Image::named(QStringLiteral("popover_background_left")));
        image->setUserInteractionEnabled(true);
        addSubview(image);
        dropImage_ = image;
    }
    return dropImage_;
}

void WUCoverView::setContent(ui::View* content)
{
    content_ = content;
    if (!content)
        return;
    // Content sits 10 in and 15 down inside the picture, which extends 9 past its right edge and
    // 10 below it. Content 200×150 gives a 219×175 picture.
    content->setX(10);
    content->setY(15);
    ui::ImageView* drop = dropImage();
    drop->setWidth(content->frame().maxX() + 9);
    drop->setHeight(content->frame().maxY() + 10);
    drop->addSubview(content);
}

void WUCoverView::setTableController(ui::ViewControllerPtr controller)
{
    controller_ = std::move(controller);
    // A null controller clears content_ but leaves the picture and any old view inside it as they
    // are.
    setContent(controller_ ? controller_->view() : nullptr);
}

void WUCoverView::show(ui::View* from)
{
    ui::Window* window = ui::Window::keyWindow();
    if (!window || !from)
        return;
    // The cover spans the whole window, so touches outside the picture land on the cover and close
    // it.
    setFrame(window->bounds());
    window->addSubview(this);
    // from's frame is in its superview's coordinates and must be converted to the window's;
    // without a superview it is used as is.
    const ui::Rect r = from->superview() ? from->superview()->convertRect(from->frame(), window) : from->frame();
    ui::ImageView* drop = dropImage();
    drop->setCenterX(r.x + r.width / 2);
    drop->setY(r.maxY());
}

void WUCoverView::dismiss()
{
    removeFromSuperview();
    // Taking the block out empties block_, so a second dismiss calls nothing.
    Block block = std::move(block_);
    // deleteLater defers deletion to the event loop, so the this passed to the block is still
    // valid.
    deleteLater();
    if (block)
        block(this);
}

// Only touches that reach the cover itself close it; the picture's own margins swallow theirs.
void WUCoverView::touchesBegan(const ui::Touch&) { dismiss(); }
