#pragma once
// The rows of the article screen: the body (title, time, source, view count, the page
// itself and the share tiles), a related tag, and a comment.
//
// The body cell renders the article's HTML with the page's own scripts off and links
// inert; after each finished load it narrows too-wide pictures, measures the page and,
// when the row's total height changed, stores it in the record and posts
// "UIRefreshTableViewNotification" (object: the cell, "key": the total).

#include "common/ShareView.h"
#include "features/news/ArticleModels.h"
#include "features/news/CommentModel.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebView.h"

#include <QPointer>

#include <memory>

class MetaCell;

class MetaCellDelegate {
public:
    virtual ~MetaCellDelegate() = default;
    virtual void metaCell(MetaCell* cell, VLButton* shareButton) = 0;  // metaCell:clickShare:
};

class MetaCell : public ui::TableViewCell, public ui::WebViewDelegate, public ShareViewDelegate {
public:
    static constexpr const char* kRefreshTableViewNotification = "UIRefreshTableViewNotification";

    explicit MetaCell(const QString& reuseIdentifier = QStringLiteral("MetaCell"), QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<MetaCellDelegate> d) { delegate_ = std::move(d); }
    const MetaModelPtr& metaM() const { return metaM_; }
    // Fills the labels and loads the body. Until the body has measured itself only the
    // title and date show: the page is laid out once, with its body.
    void setMetaM(MetaModelPtr metaM);

    ui::Label* titleLab() const { return titleLab_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* fromLabel() const { return fromLabel_; }
    ui::ImageView* seeImage() const { return seeImage_; }
    ui::Label* seeCountLabel() const { return seeCountLabel_; }
    ShareView* shareView() const { return shareView_; }
    // Made with the first body; until then null.
    ui::WebView* webView() const { return webView_; }

    // The page: the picture width rule, then the body.
    static QString pageHTML(const QString& content);
    // The engine takes an HTML string as one address of at most 2 MB (encoded): a
    // longer body shows kUnreadableBody instead of a blank page for good.
    static constexpr qsizetype kMaxBodyBytes = 1400000;
    static constexpr const char* kUnreadableBody = "内容无法显示";
    // How long the rest of the page waits for its body at most (ms, pf::Clock).
    static constexpr long long kBodyWaitMs = 8000;
    // A body that failed to load (web pages cannot show): this line in its place.
    static constexpr const char* kFailedBody = "正文无法显示";
    static constexpr double kNoticeHeight = 44;
    ui::Label* noticeLabel() const { return noticeLabel_; }

    bool shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView* webView) override;
    void didFailLoad(ui::WebView* webView, const QString& error) override;
    void shareView(ShareView* panel, VLButton* button) override;

private:
    // The title and date; returns their height with the room above and between them.
    double layOutHead();
    void showHead();
    void measured(double pageHeight);
    // The body row's new height, told to the screen.
    void report(double total);
    void loadBody(const QString& html);
    void makeBody(const QString& html);
    double bodyTop() const;

    ui::WeakDelegate<MetaCellDelegate> delegate_;
    MetaModelPtr metaM_;
    QPointer<ui::Label> titleLab_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> fromLabel_;
    QPointer<ui::ImageView> seeImage_;
    QPointer<ui::Label> seeCountLabel_;
    QPointer<ShareView> shareView_;
    QPointer<ui::WebView> webView_;
    QPointer<ui::Label> noticeLabel_;  // made with the first failed body
    bool bodyFailed_ = false;
    QString waitingBody_;  // the body kept while the screen still slides in
    std::shared_ptr<pf::Timer> bodyWait_;
};

// A strip of tag buttons, one for each record after the first, side by side. No screen
// shows it.
class TopView : public ui::View {
public:
    explicit TopView(const ui::Rect& frame = {}, QWidget* parent = nullptr) : ui::View(frame, parent) { }
    const std::vector<tagModelPtr>& metaArr() const { return metaArr_; }
    void setMetaArr(std::vector<tagModelPtr> records);
    void layoutSubviews() override;
    void clickTagButton(ui::Button*) { }

private:
    std::vector<tagModelPtr> metaArr_;
};

class TagCell : public ui::TableViewCell {
public:
    explicit TagCell(const QString& reuseIdentifier = QStringLiteral("TagCell"), QWidget* parent = nullptr);
    const tagModelPtr& tagM() const { return tagM_; }
    void setTagM(tagModelPtr tag);
    ui::Label* tagLabel() const { return tagLabel_; }
    void layoutSubviews() override;

private:
    tagModelPtr tagM_;
    QPointer<ui::Label> tagLabel_;
};

class CommentCell;

class CommentCellDelegate {
public:
    virtual ~CommentCellDelegate() = default;
    virtual void commentCell(CommentCell* cell, const CommentFrameModelPtr& frame) = 0;  // clickIconButton
};

class CommentCell : public ui::TableViewCell {
public:
    // A one-line comment's row: rows are measured only as they come near the screen.
    static constexpr double kEstimatedHeight = 70;
    explicit CommentCell(const QString& reuseIdentifier = QStringLiteral("CommentCell"), QWidget* parent = nullptr);
    void setDelegate(ui::WeakDelegate<CommentCellDelegate> d) { delegate_ = std::move(d); }
    const CommentFrameModelPtr& CommentFrameM() const { return frameM_; }
    void setCommentFrameM(CommentFrameModelPtr frame);
    void clickIcon();

    ui::Button* iconBtn() const { return iconBtn_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* contentLabel() const { return contentLabel_; }

private:
    ui::WeakDelegate<CommentCellDelegate> delegate_;
    CommentFrameModelPtr frameM_;
    QPointer<ui::Button> iconBtn_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> contentLabel_;
};
