// The small parts of the question header: the related-tag bar, the copy label, the
// cover and the report page.

#include "features/questions/JuBaoViewController.h"
#include "features/questions/QuestionCoverView.h"
#include "features/questions/QuestionFlagView.h"
#include "features/questions/UICopyLabel.h"
#include "platform/ui/EditMenu.h"
#include "tests/features/questions/QuestionFixture.h"

namespace questiontest {
namespace {

struct FlagTaps : QuestionFlagViewDelegate {
    void questionFlagView(QuestionFlagView*, ui::Button*) override { ++taps; }
    int taps = 0;
};

class QuestionPartsTest : public QuestionScreenTest { };

TEST_F(QuestionPartsTest, TagBarReportsTapsOnTheBarOnly)
{
    show(std::make_shared<ui::ViewController>());
    ui::View* root = window()->rootViewController()->view();
    auto taps = std::make_shared<FlagTaps>();
    auto* bar = new QuestionFlagView(ui::Rect(10, 100, 355, 60), root);
    bar->setDelegate(std::weak_ptr<QuestionFlagViewDelegate>(taps));
    bar->setName("小麦");
    EXPECT_EQ(bar->bgView()->frame(), ui::Rect(0, 25, 355, 35));
    EXPECT_EQ(bar->moreLabel()->frame(), ui::Rect(177.5, 0, 177.5, 35));
    EXPECT_EQ(bar->tagLabel()->text(), "小麦");
    // The tap area lies over the bar, so a tap on the tag reaches it.
    uitest::tap(bar->tagLabel());
    EXPECT_EQ(taps->taps, 1);
    uitest::tap(bar->moreLabel());
    EXPECT_EQ(taps->taps, 2);
    uitest::tap(bar->topLab());
    EXPECT_EQ(taps->taps, 2);

    // An empty tag draws no pill; a tag again draws one.
    bar->setName("");
    EXPECT_TRUE(bar->tagLabel()->isHidden());
    bar->setName("玉米");
    EXPECT_FALSE(bar->tagLabel()->isHidden());
    EXPECT_EQ(bar->tagLabel()->text(), "玉米");

    // No name: nothing is laid out and nothing reports.
    auto* empty = new QuestionFlagView(ui::Rect(10, 200, 355, 60), root);
    empty->setDelegate(std::weak_ptr<QuestionFlagViewDelegate>(taps));
    empty->setName(QString());
    EXPECT_EQ(empty->button()->frame(), ui::Rect());
    EXPECT_EQ(empty->bgView()->frame(), ui::Rect());
}

TEST_F(QuestionPartsTest, CopyLabelCopiesItsWholeText)
{
    show(std::make_shared<ui::ViewController>());
    auto* label = new UICopyLabel(ui::Rect(10, 100, 300, 40), window()->rootViewController()->view());
    label->setText("小麦叶片发黄怎么办？");
    ui::Pasteboard::generalPasteboard().setString("旧的");
    ASSERT_TRUE(uitest::tap(label));
    EXPECT_EQ(ui::EditMenu::shared().visibleTitles(), QStringList{"复制"});
    ASSERT_TRUE(ui::EditMenu::shared().chooseItem("复制"));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "小麦叶片发黄怎么办？");
}

TEST_F(QuestionPartsTest, ReportPageLoadsTheServicePage)
{
    auto report = std::make_shared<JuBaoViewController>();
    report->setQuestion_id("q 7&x");
    show(report);
    ASSERT_TRUE(report->webView());
    const QUrl url = report->webView()->requestedUrl();
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).endsWith("mod=Zhuanti&act=mreport&uid=42&qid=q%207%26x"))
        << url.toString().toStdString();
    EXPECT_EQ(report->webView()->frame(), report->view()->bounds());
}

}  // namespace
}  // namespace questiontest
