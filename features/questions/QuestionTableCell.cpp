/*
 * Builds and fills the header cell of a question. The constructor creates every subview inside
 * `originalView_` with an empty frame. `setQuestionFrameM` then sets the texts and applies the
 * frames the frame model already computed. The invite button sends its own request and relabels
 * itself with `kInvited` once the invite is accepted. Report and share taps go to the weakly held
 * delegate, and a tap on the tag bar pushes that tag's screen through `jumpController`.
 */
#include "features/questions/QuestionTableCell.h"

#include "features/questions/StateTagRoute.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

QuestionTableCell::QuestionTableCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    // Taps on the header do not highlight it.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    originalView_ = new ui::View(this);
    originalView_->setBackgroundColor(ui::Color::whiteColor());

    titleLab_ = new UICopyLabel(ui::Rect(), originalView_);
    titleLab_->setFont(ui::Font::systemFont(20));
    titleLab_->setNumberOfLines(0);
    // Makes a label inside `originalView_` with the system font at the given size.
    auto label = [this](double size) {
        auto* l = new ui::Label(originalView_);
        l->setFont(ui::Font::systemFont(size));
        return l;
    };
    nameLabel_ = label(12);
    timeLabel_ = label(12);
    seeImage_ = new ui::ImageView(originalView_);
    seeCountLabel_ = label(13);
    descLabel_ = label(15);
    descLabel_->setNumberOfLines(0);
    photosView_ = new PhotoListView(originalView_);
    shareView_ = new ShareView(ui::Rect(), originalView_);
    // The cell derives from both delegate interfaces; the casts pick the matching base pointer for
    // each view.
    shareView_->setDelegate(static_cast<ShareViewDelegate*>(this));
    flagView_ = new QuestionFlagView(ui::Rect(), originalView_);
    flagView_->setDelegate(static_cast<QuestionFlagViewDelegate*>(this));
    flagView_->setBackgroundColor(ui::Color::rgb(230, 230, 230));

    invRepView_ = new ui::View(originalView_);
    // Makes a custom button with a white title on the named normal and highlighted backgrounds,
    // and places it inside `invRepView_`.
    auto button = [this](const QString& title) {
        auto* b = new ui::Button(ui::ButtonType::Custom);
        b->titleLabel()->setFont(ui::Font::systemFont(13));
        b->setTitle(title, ui::ControlStateNormal);
        b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
        b->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBg")), ui::ControlStateNormal);
        b->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBgClick")), ui::ControlStateHighlighted);
        invRepView_->addSubview(b);
        return b;
    };
    inviteBtn_ = button(QStringLiteral("邀请回答"));
    inviteBtn_->addTarget(ui::guard(this, &QuestionTableCell::clickInviteButton));
    reportBtn_ = button(QStringLiteral("举报"));
    reportBtn_->addTarget(ui::guard(this, &QuestionTableCell::clickReportButton));

    // Read once here; `clickInviteButton` reads it again before each request.
    account_ = AccountModel::storedAccount();
}

void QuestionTableCell::setQuestionFrameM(const QuestionFrameModelPtr& frame)
{
    // Stored even when null or without a question; in that case the views keep whatever they
    // showed before.
    questionFrameM_ = frame;
    if (!frame || !frame->questionM())
        return;
    const QuestionModel& q = *frame->questionM();
    originalView_->setFrame(frame->originalViewF);
    titleLab_->setText(q.question_title);
    titleLab_->setFrame(frame->titleLabF);
    nameLabel_->setText(q.asker_name);
    nameLabel_->setFrame(frame->nameLabelF);
    timeLabel_->setText(q.created());
    timeLabel_->setFrame(frame->timeLabelF);
    seeImage_->setImage(ui::Image::named(QStringLiteral("yanjing")));
    seeImage_->setFrame(frame->seeImageF);
    seeCountLabel_->setText(q.hits);
    seeCountLabel_->setFrame(frame->seeCountLabelF);
    descLabel_->setText(q.question_content());
    descLabel_->setFrame(frame->descLabelF);
    const QStringList photos = q.photoList();
    // The photo column is hidden when there are no photos; its list and frame are set only when
    // there are some.
    photosView_->setHidden(photos.isEmpty());
    if (!photos.isEmpty()) {
        photosView_->setPhotoArr(photos);
        photosView_->setFrame(frame->photosViewF);
    }
    shareView_->setFrame(frame->shareViewF);
    flagView_->setFrame(frame->flagViewF);
    flagView_->setName(q.tag);
    invRepView_->setFrame(frame->invRepViewF);
    reportBtn_->setFrame(frame->reportBtnF);
    inviteBtn_->setFrame(frame->inviteBtnF);
}

void QuestionTableCell::setFrame(const ui::Rect& frame)
{
    // Widens the given frame 35 points upward and 5 points downward. For example, y 100 and height
    // 200 become y 65 and height 240.
    ui::TableViewCell::setFrame({frame.x, frame.y - 35, frame.width, frame.height + 40});
}

void QuestionTableCell::clickInviteButton()
{
    // Once the button reads `kInvited`, a tap only shows a notice and sends no request.
    if (inviteBtn_->currentTitle() == kInvited) {
        ui::ProgressHUD::showInfo(QStringLiteral("已邀请回答,请耐心等候你!"));
        return;
    }
    // `inviting_` stays true until one of the two callbacks clears it, so a second tap during a
    // request does nothing.
    if (inviting_ || !questionFrameM_ || !questionFrameM_->questionM())
        return;  // one invite at a time
    inviting_ = true;
    // Read again so that a sign-in after the cell was made is taken into account; when signed out,
    // the uid is empty.
    account_ = AccountModel::storedAccount();
    const QUrl url = pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("questionInvitejk"),
                                    {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                                     {QStringLiteral("qid"), questionFrameM_->questionM()->question_id}});
    // Both the uid and the qid are in the URL; the body is an empty JSON object.
    requests_->POST(url, QJsonObject(),
                    ui::guard(this,
                              [](QuestionTableCell* self, const QJsonValue& reply) {
                                  self->inviting_ = false;
                                  // Only an accepted invite marks the button; a refused one may be tried again.
                                  if (reply.toObject().value(QLatin1String("message")).toString() ==
                                      QLatin1String("ok")) {
                                      ui::ProgressHUD::showSuccess(QStringLiteral("邀请成功!"));
                                      self->inviteBtn_->setTitle(kInvited, ui::ControlStateNormal);
                                  } else {
                                      ui::ProgressHUD::showError(QStringLiteral("邀请失败!"));
                                  }
                              }),
                    ui::guard(this, [](QuestionTableCell* self, const pf::HTTPError&) {
                        self->inviting_ = false;
                        ui::ProgressHUD::showError(QStringLiteral("邀请失败!"));
                    }));
}

void QuestionTableCell::clickReportButton()
{
    // If the delegate is gone, the lock fails and the tap is ignored.
    if (auto d = delegate_.lock())
        d->questionTableCellClickReportButton(this, reportBtn_);
}

void QuestionTableCell::shareView(ShareView*, VLButton* button)
{
    if (auto d = delegate_.lock())
        d->questionTableCellClickShareButton(this, button);
}

void QuestionTableCell::questionFlagView(QuestionFlagView*, ui::Button*)
{
    // Without a loaded question there is no tag to open.
    if (!questionFrameM_ || !questionFrameM_->questionM())
        return;
    const QuestionModel& q = *questionFrameM_->questionM();
    // `screenForTopic` chooses the screen from the question's topic type, tag and product ids, the
    // tag name and the current uid; a null screen is ignored by `jumpController`.
    jumpController(
        questions::screenForTopic(q.topic_type, q.tag_id, q.tag, q.product_id, account_ ? account_->uid() : QString()));
}

void QuestionTableCell::jumpController(const ui::ViewControllerPtr& screen)
{
    // Nothing happens when there is no key window or no screen.
    ui::Window* window = ui::Window::keyWindow();
    if (!window || !screen)
        return;
    ui::ViewControllerPtr root = window->rootViewController();
    // When the root is a tab bar controller, its selected tab is used. The push happens only if
    // that controller is a navigation controller; otherwise the tap has no effect.
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(root))
        root = tabs->selectedViewController();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root))
        nav->pushViewController(screen, true);
}
