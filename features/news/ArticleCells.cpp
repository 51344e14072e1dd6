/*
 * Builds the article screen's rows: the body row with its head, HTML page and share tiles, a strip
 * of tag buttons, a tag row and a comment row. For the body, setMetaM fills the labels, and on a
 * first showing with a body showHead lays out the head and arms a wait timer. loadBody then either
 * holds the body until the screens settle or hands it to makeBody, which creates the web view.
 * When the page finishes, webViewDidFinishLoad narrows pictures and asks for the height; measured
 * places everything and report posts the new total. The record's cellHeight and bodyShown carry
 * this state between calls and across reused cells.
 */
#include "features/news/ArticleCells.h"

#include "common/Extensions.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/Window.h"

#include <utility>

namespace {

// The page is always as wide as the main screen, not the cell, so every width below follows the
// screen.
double screenWidth() { return ui::Window::mainScreenBounds().width; }

// Narrows every picture wider than the page's body to that width. Runs in the app's
// own script world, so it works while the page's scripts are off.
const char* const kResizeImages = "(function() { var maxwidth = document.body.offsetWidth;"
                                  " for (var i = 0; i < document.images.length; i++) { var img = document.images[i];"
                                  " if (img.width > maxwidth) { img.width = maxwidth; } } })();";
// The whole document, the body's own margins included (the body's height alone cut off
// its last line).
const char* const kPageHeight = "document.documentElement.scrollHeight";

}  // namespace

// ---- body ---------------------------------------------------------------------------

MetaCell::MetaCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    titleLab_ = new ui::Label;
    titleLab_->setFont(ui::Font::systemFont(18));
    titleLab_->setNumberOfLines(0);
    timeLabel_ = new ui::Label;
    timeLabel_->setFont(ui::Font::systemFont(12));
    fromLabel_ = new ui::Label;
    fromLabel_->setFont(ui::Font::systemFont(12));
    seeImage_ = new ui::ImageView;
    seeCountLabel_ = new ui::Label;
    seeCountLabel_->setFont(ui::Font::systemFont(13));
    shareView_ = new ShareView;
    shareView_->setDelegate(static_cast<ShareViewDelegate*>(this));
    for (ui::View* v :
         std::initializer_list<ui::View*>{titleLab_, timeLabel_, fromLabel_, seeImage_, seeCountLabel_, shareView_})
        contentView()->addSubview(v);
}

void MetaCell::loadBody(const QString& html)
{
    if (!webView_ && ui::webViewStartsEngine()) {
        // The first page starts the web engine, which holds the main thread for a moment:
        // the article slides in first, with its title, and the body follows. The engine's
        // libraries load meanwhile on a worker thread.
        const bool asked = !waitingBody_.isEmpty();
        waitingBody_ = html;
        // Only the first call while waiting schedules the load; a later call just replaces the
        // kept HTML, so the newest body is the one that loads.
        if (!asked) {
            ui::prepareWebEngine();
            // std::exchange empties waitingBody_ before makeBody runs, so a loadBody after this
            // point starts a fresh wait instead of joining this one.
            ui::whenScreensSettled(this, [this] { makeBody(std::exchange(waitingBody_, QString())); });
        }
        return;
    }
    // A direct load drops any body still kept from an earlier deferred call.
    waitingBody_.clear();
    makeBody(html);
}

void MetaCell::makeBody(const QString& html)
{
    if (!webView_) {
        webView_ = ui::WebView::create();
        // The view starts at zero height just under the head; only measured() gives it the page's
        // height.
        webView_->setFrame(ui::Rect(0, bodyTop(), screenWidth(), 0));
        webView_->setDelegate(static_cast<ui::WebViewDelegate*>(this));
        webView_->setScrollEnabled(false);
        // An article is a document: its own scripts stay off and its links lead nowhere.
        webView_->setPageScriptsEnabled(false);
        webView_->setFollowsOnlyHTTP(true);
        // It is added to the cell itself rather than to contentView.
        addSubview(webView_);
    }
    // With an empty base URL, relative addresses in the body have nothing to resolve against.
    webView_->loadHTMLString(html, QUrl());
}

QString MetaCell::pageHTML(const QString& content)
{
    // Pictures are capped 20 points under the screen width and keep their aspect through
    // height:auto, e.g. a 375-point screen gives "max-width: 355.000000px".
    return QStringLiteral("<style>img{max-width: %1px;height: auto;}</style>%2")
        .arg(QString::number(screenWidth() - 20, 'f', 6), content);
}

void MetaCell::setMetaM(MetaModelPtr metaM)
{
    metaM_ = std::move(metaM);
    const MetaModel empty;
    // With a null record the labels are filled from a default MetaModel, which clears them.
    const MetaModel& m = metaM_ ? *metaM_ : empty;
    titleLab_->setText(m.news_title);
    timeLabel_->setText(m.created());
    fromLabel_->setText(m.from);
    seeImage_->setImage(ui::Image::named(QStringLiteral("yanjing")));
    seeCountLabel_->setText(m.hits);
    // The page is laid out once, with its body: until then the title and date alone show,
    // so nothing under them moves when the body comes.
    if (metaM_ && metaM_->cellHeight == 0) {
        if (m.news_content)
            showHead();
        else
            measured(0);
    }
    if (!m.news_content)
        return;
    QString html = pageHTML(*m.news_content);
    // size() counts UTF-16 units, and each encodes to at most 3 UTF-8 bytes, so the costly
    // encoding runs only when the text could exceed the limit. For example, 400,000 units gives
    // 1.2M, which skips it; 500,000 units gives 1.5M, which triggers it.
    if (html.size() > kMaxBodyBytes || (html.size() * 3 > kMaxBodyBytes && html.toUtf8().size() > kMaxBodyBytes))
        html =
            QStringLiteral("<p style=\"text-align:center;color:#999\">%1</p>").arg(QString::fromUtf8(kUnreadableBody));
    loadBody(html);
}

bool MetaCell::shouldStartLoad(ui::WebView*, const QUrl&, ui::WebNavigationType)
{
    // The body the cell itself loads is not asked about: a tapped link, a form, a
    // refresh or redirect and any frame of the server's HTML go nowhere.
    return false;
}

void MetaCell::webViewDidFinishLoad(ui::WebView* webView)
{
    // A finished load clears a failure left by an earlier body, so measured() hides the notice
    // again.
    bodyFailed_ = false;
    // The height comes back asynchronously; the guard drops it if the cell is gone by then.
    QPointer<MetaCell> self(this);
    // The resize script is queued before the height script, so the height is taken with the
    // pictures already narrowed.
    webView->evaluateAppScript(QString::fromLatin1(kResizeImages));
    webView->evaluateAppScript(QString::fromLatin1(kPageHeight), [self](const QVariant& height) {
        if (self)
            self->measured(height.toDouble());
    });
}

void MetaCell::didFailLoad(ui::WebView*, const QString&)
{
    // No body to wait for: a line says so in its place, and the rest of the page follows.
    if (!metaM_ || metaM_->bodyShown)
        return;
    // A failure after the body has shown is ignored above; before that, the notice line takes the
    // page's place.
    bodyFailed_ = true;
    measured(0);
}

double MetaCell::layOutHead()
{
    const double w = screenWidth();
    // The title wraps at the screen width less 10, leaving 5 on each side.
    const ui::Size title = StringExtension::sizeWithFont(metaM_->news_title, ui::Font::systemFont(18), w - 10);
    titleLab_->setFrame(ui::Rect(5, 10, title.width, title.height));
    const ui::Size time = StringExtension::sizeWithFont(metaM_->created(), ui::Font::systemFont(12));
    const double infoY = titleLab_->frame().maxY() + 10;
    timeLabel_->setFrame(ui::Rect(5, infoY, time.width, time.height));
    const ui::Size from = StringExtension::sizeWithFont(metaM_->from, ui::Font::systemFont(12));
    fromLabel_->setFrame(ui::Rect(timeLabel_->frame().maxX() + 15, infoY, from.width, from.height));
    const double h = from.height;
    // The eye icon is a square as tall as the source label.
    seeImage_->setFrame(ui::Rect(fromLabel_->frame().maxX() + 15, infoY, h, h));
    seeCountLabel_->setFrame(ui::Rect(seeImage_->frame().maxX() + 2.5, infoY, 60, h));
    // Only the two label heights are returned; the gaps are in the constants callers add (35 in
    // showHead, 120 + 50 in measured).
    return title.height + time.height;
}

void MetaCell::showHead()
{
    if (!metaM_)
        return;
    const double head = layOutHead();
    // Reverts to head-only: the notice and share row hide, the page collapses to zero height and
    // bodyShown goes false.
    bodyFailed_ = false;
    if (noticeLabel_)
        noticeLabel_->setHidden(true);
    shareView_->setHidden(true);
    if (webView_)
        webView_->setFrame(ui::Rect(0, bodyTop(), screenWidth(), 0));
    metaM_->bodyShown = false;
    // A body that never reports (an engine that hangs) must not keep the rest away.
    QPointer<MetaCell> self(this);
    // The timer captures the record, so it fires measured(0) only if the cell still shows that
    // same record and its body never reported.
    bodyWait_ = pf::after(kBodyWaitMs, [self, model = metaM_] {
        if (self && self->metaM_ == model && !model->bodyShown)
            self->measured(0);
    });
    // For example, a 22-point title and a 15-point time give a head of 37 and a reported height of
    // 72.
    if (head + 35 != metaM_->cellHeight)
        report(head + 35);
}

void MetaCell::measured(double pageHeight)
{
    if (!metaM_)
        return;
    const double w = screenWidth();
    const double head = layOutHead();
    if (webView_)
        webView_->setFrame(ui::Rect(0, bodyTop(), w, pageHeight));
    // The notice label is created once, on the first failure, and is then reused and hidden or
    // shown.
    if (bodyFailed_ && !noticeLabel_) {
        noticeLabel_ = new ui::Label;
        noticeLabel_->setFont(ui::Font::systemFont(15));
        noticeLabel_->setTextColor(ui::Color::grayColor());
        noticeLabel_->setTextAlignment(ui::TextAlignment::Center);
        noticeLabel_->setText(QString::fromUtf8(kFailedBody));
        contentView()->addSubview(noticeLabel_);
    }
    if (noticeLabel_) {
        noticeLabel_->setFrame(ui::Rect(0, bodyTop(), w, kNoticeHeight));
        noticeLabel_->setHidden(!bodyFailed_);
    }
    // A failed body takes the notice's fixed 44 in place of the page height.
    if (bodyFailed_)
        pageHeight = kNoticeHeight;
    shareView_->setFrame(ui::Rect(0, bodyTop() + pageHeight, w, 120));
    shareView_->setHidden(false);
    // Any result, real or from the timer, ends the wait.
    if (bodyWait_)
        bodyWait_->cancel();
    bodyWait_.reset();
    const bool wasShown = metaM_->bodyShown;
    metaM_->bodyShown = true;
    // For example, a head of 37 and a page of 800 give 37 + 800 + 120 + 50 = 1007.
    const double total = head + pageHeight + 120 + 50;
    // An unchanged page reports nothing, which ends the reload-measure cycle.
    if (total == metaM_->cellHeight && wasShown)
        return;
    report(total);
}

void MetaCell::report(double total)
{
    // The height is stored in the record before the post, so it survives cell reuse.
    metaM_->cellHeight = total;
    pf::NotificationCenter::defaultCenter().postNotificationName(QLatin1String(kRefreshTableViewNotification),
                                                                 QVariant::fromValue<QObject*>(this),
                                                                 {{QStringLiteral("key"), total}});
}

// This reads the time label's current frame, so it moves with each layOutHead.
double MetaCell::bodyTop() const { return timeLabel_->frame().maxY() + 15; }

void MetaCell::shareView(ShareView*, VLButton* button)
{
    // If the delegate is gone, the tap does nothing.
    if (auto d = delegate_.lock())
        d->metaCell(this, button);
}

// ---- tag strip ----------------------------------------------------------------------

void TopView::setMetaArr(std::vector<tagModelPtr> records)
{
    metaArr_ = std::move(records);
    // Old buttons are deleted before rebuilding, so repeated calls never stack them.
    for (ui::View* v : subviews())
        delete v;
    // Starting at 1 skips the first record: 4 records give 3 buttons.
    for (size_t i = 1; i < metaArr_.size(); ++i) {
        const QString name = metaArr_[i] ? metaArr_[i]->name : QString();
        const ui::Size text = StringExtension::sizeWithFont(name, ui::Font::systemFont(16));
        auto* b = new ui::Button(ui::ButtonType::Custom);
        b->setFrame(ui::Rect(0, 0, text.width + 15, text.height + 10));
        b->setTitle(name);
        b->setTitleColor(ui::Color::blackColor());
        b->titleLabel()->setFont(ui::Font::systemFont(16));
        b->setCornerRadius(7);
        b->setBorderWidth(1);
        b->setBorderColor(ui::Color::redColor());
        b->setClipsToBounds(true);
        // The guarded pointer lets the click handler see null if the button was deleted.
        QPointer<ui::Button> guarded(b);
        b->addTarget([this, guarded] { clickTagButton(guarded); });
        addSubview(b);
    }
}

void TopView::layoutSubviews()
{
    ui::View::layoutSubviews();
    double x = 0;
    for (ui::View* v : subviews()) {
        // Buttons keep their sizes and line up from the left with 10 between them: widths 50 and
        // 60 give x = 0 and x = 60.
        v->setFrame(ui::Rect(x, 0, v->width(), v->height()));
        x = v->frame().maxX() + 10;
    }
}

// ---- tag ----------------------------------------------------------------------------

TagCell::TagCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    tagLabel_ = new ui::Label;
    tagLabel_->setFont(ui::Font::systemFont(15));
    tagLabel_->setTextAlignment(ui::TextAlignment::Center);
    tagLabel_->setCornerRadius(7);
    tagLabel_->setBorderWidth(1);
    tagLabel_->setBorderColor(ui::Color::redColor());
    tagLabel_->setClipsToBounds(true);
    addSubview(tagLabel_);
}

void TagCell::setTagM(tagModelPtr tag)
{
    tagM_ = std::move(tag);
    // A null tag clears the text; layoutSubviews then leaves the frame as it was.
    tagLabel_->setText(tagM_ ? tagM_->name : QString());
    setNeedsLayout();
}

void TagCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    if (!tagM_)
        return;
    // labelSize() is measured again on each layout; the label sits 10 from the left and is centred
    // vertically.
    const ui::Size size = tagM_->labelSize();
    tagLabel_->setFrame(ui::Rect(10, (height() - size.height) * 0.5, size.width, size.height));
}

// ---- comment ------------------------------------------------------------------------

CommentCell::CommentCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    iconBtn_ = new ui::Button(ui::ButtonType::Custom);
    iconBtn_->addTarget([this] { clickIcon(); });
    nameLabel_ = new ui::Label;
    nameLabel_->setFont(ui::Font::systemFont(13));
    timeLabel_ = new ui::Label;
    timeLabel_->setFont(ui::Font::systemFont(10));
    contentLabel_ = new ui::Label;
    contentLabel_->setFont(ui::Font::systemFont(13));
    contentLabel_->setNumberOfLines(0);
    for (ui::View* v : std::initializer_list<ui::View*>{iconBtn_, nameLabel_, timeLabel_, contentLabel_})
        contentView()->addSubview(v);
}

void CommentCell::setCommentFrameM(CommentFrameModelPtr frame)
{
    frameM_ = std::move(frame);
    // A null frame model or comment leaves the row's views showing whatever they had before.
    if (!frameM_ || !frameM_->commentM())
        return;
    const CommentModel& c = *frameM_->commentM();
    iconBtn_->setFrame(frameM_->iconViewF());
    // Comments carry no picture: every row shows the round placeholder.
    iconBtn_->setBackgroundImage(
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::redColor()));
    nameLabel_->setText(c.uname);
    nameLabel_->setFrame(frameM_->nameLabelF());
    const QString time = c.ctime();
    const ui::Size timeSize = StringExtension::sizeWithFont(time, ui::Font::systemFont(10));
    timeLabel_->setText(time);
    // The time goes 5 under the name's frame just set, lined up with the name's x.
    timeLabel_->setFrame(
        ui::Rect(frameM_->nameLabelF().x, nameLabel_->frame().maxY() + 5, timeSize.width, timeSize.height));
    contentLabel_->setText(c.content());
    contentLabel_->setFrame(frameM_->contentLabelF());
}

void CommentCell::clickIcon()
{
    // The delegate gets the row's frame model, or nothing if it is gone.
    if (auto d = delegate_.lock())
        d->commentCell(this, frameM_);
}
