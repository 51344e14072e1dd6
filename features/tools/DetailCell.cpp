/*
 * Shows a disease or pest detail row with two tabs over a red line and the text of the chosen tab.
 * A disabled button marks the chosen tab, so its title turns red through the disabled title
 * colour. setDetailFrameM takes the precomputed frames from DetailFrameModel and titles the first
 * tab by type. clickSymptom swaps the chosen tab and posts kTabNotification; it does not lay out
 * the text itself.
 */
#include "features/tools/DetailCell.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"

namespace {

ui::Button* tab(const QString& title)
{
    auto* b = new ui::Button(ui::ButtonType::Custom);
    b->setTitle(title, ui::ControlStateNormal);
    b->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    b->setTitleColor(ui::Color::redColor(), ui::ControlStateDisabled);
    return b;
}

}  // namespace

DetailCell::DetailCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier),
      sympBtn_(tab(QString())),
      incidBtn_(tab(QStringLiteral("发病规律"))),
      selectBtn_(sympBtn_),
      chooseView_(new ui::View),
      contentLabel_(new ui::Label)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The symptom tab starts as the chosen one, matching selectBtn_ and isSymptom_=true.
    sympBtn_->setEnabled(false);
    for (ui::Button* b : {sympBtn_, incidBtn_})
        b->addTarget(ui::guard(this, [b](DetailCell* self) { self->clickSymptom(b); }));
    chooseView_->setBackgroundColor(ui::Color::redColor());
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setFont(ui::Font::systemFont(DetailFrameModel::kFontSize));
    for (ui::View* v : std::initializer_list<ui::View*>{sympBtn_, incidBtn_, chooseView_, contentLabel_})
        contentView()->addSubview(v);
}

void DetailCell::setDetailFrameM(DetailFrameModelPtr frame)
{
    detailFrameM_ = std::move(frame);
    if (!detailFrameM_)
        return;
    // "bh" means a disease and gives "危害症状"; any other type, such as "ch", gives "分布&危害".
    const bool disease = detailFrameM_->choHaiOrBinghaiType == QLatin1String("bh");
    sympBtn_->setTitle(disease ? QStringLiteral("危害症状") : QStringLiteral("分布&危害"), ui::ControlStateNormal);
    sympBtn_->setFrame(detailFrameM_->sympBtnF);
    incidBtn_->setFrame(detailFrameM_->incidBtnF);
    chooseView_->setFrame(detailFrameM_->chooseViewF);
    showText();
}

// Needs detailFrameM_ to be non-null; setDetailFrameM calls this only after that check. The label
// takes the frame precomputed for the chosen tab.
void DetailCell::showText()
{
    const detailModelPtr& detail = detailFrameM_->detailM();
    contentLabel_->setText(detail ? (isSymptom_ ? detail->symptom : detail->incidence) : QString());
    contentLabel_->setFrame(isSymptom_ ? detailFrameM_->symptomLabelF : detailFrameM_->incidenceLabelF);
}

void DetailCell::clickSymptom(ui::Button* tab)
{
    // Clicking the tab that is already chosen does nothing and posts nothing.
    if (tab == selectBtn_)
        return;
    selectBtn_->setEnabled(true);
    tab->setEnabled(false);
    selectBtn_ = tab;
    // The symptom tab is disabled exactly when it is the chosen one, so this value follows the
    // swap above.
    isSymptom_ = !sympBtn_->isEnabled();
    pf::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kTabNotification),
                                                                 QVariant::fromValue<QObject*>(this),
                                                                 {{QStringLiteral("symptom"), isSymptom_}});
}
