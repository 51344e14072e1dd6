// The question tab as a person walks it in the app, against the sandbox: the ask
// button, a tag and two pictures from the album, "提交", and back on the newest feed the
// question heads the list with its pictures on the upload host.

#include "features/questions/QuestionViewController.h"
#include "features/questions/WenDaViewController.h"
#include "platform/media/ImageLoader.h"
#include "platform/media/Photos.h"
#include "platform/ui/PhotoPicker.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

namespace {

// Fills the album that the picker reads later. Because the test asserts that the picker shows
// exactly two assets, the album is emptied before any picture is saved.
class AskRoadTest : public approad::AppRoadTest {
protected:
    // Two pictures in the phone's album.
    void prepare() override
    {
        // Clears pictures left in the album by earlier runs. Without this, the picker step below
        // would show more than the two assets it expects.
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
        // Two different fill colours give two separate pictures. Each is 320×240, and that size is
        // checked again after the pictures come back from the upload host.
        for (QColor c : {QColor(90, 150, 70), QColor(200, 150, 60)}) {
            QImage img(320, 240, QImage::Format_RGB32);
            img.fill(c);
            ASSERT_TRUE(pf::PhotoLibrary::shared().saveImage(img));
        }
    }
};

TEST_F(AskRoadTest, AskWithATagAndTwoAlbumPicturesThenFindItFirstInTheNewestFeed)
{
    // Tab 2's first screen must be a WenDaViewController, as the lines below assert.
    ASSERT_TRUE(uitest::tapTab(tabs(), 2));
    uitest::settle();
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto* tab = top<WenDaViewController>();
    ASSERT_TRUE(tab);
    auto feed = tab->ZuiXinVc();
    // The newest feed must already hold rows before the question is asked. That way, the question
    // appearing at the front after the refresh shows that it went to the head of a list that was
    // already loaded.
    ASSERT_TRUE(uitest::waitFor([&] { return feed && !feed->dataArray().empty(); }));

    ASSERT_TRUE(uitest::tap(tab->questionBtn()));
    // Tapping the question button pushes onto the same stack, so the ask screen is the new top of
    // that stack.
    auto* ask = dynamic_cast<QuestionViewController*>(nav->topViewController().get());
    ASSERT_TRUE(ask);
    // The tag button and the form cell can only be used once more than one tag has arrived and the
    // cell has a height.
    ASSERT_TRUE(uitest::waitFor([&] { return ask->flagArray().size() > 1 && ask->cellHeight() > 0; }));
    QuestionCell* form = ask->questionCell();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->questionTextView()->isFirstResponder());
    ASSERT_TRUE(uitest::tapButton("小麦"));

    // Item {0, 0} of the form's picture strip opens the alert that offers the album.
    ASSERT_TRUE(uitest::tapItem(form->collectionView(), {0, 0}));
    ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("去相册选择")));
    uitest::settle();
    auto* picker = uitest::visibleControllerAs<ui::PhotoPickerController>();
    ASSERT_TRUE(picker);
    // These are exactly the two pictures saved in prepare(). They are tapped by item index, 0 and
    // then 1.
    ASSERT_EQ(picker->shownAssets().size(), 2u);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(uitest::tapItem(picker->collectionView(), {0, i}));
    ASSERT_TRUE(uitest::tap(picker->doneButton()));
    ASSERT_EQ(form->selectedPhotos().size(), 2u);

    const QString title = QStringLiteral("麦苗叶尖发黄，是缺肥还是冻害？");
    uitest::type(form->questionTextView(), title);
    snapshot("question-road-ask");
    // The submit button sits at the end of the form's table.
    uitest::scrollToEnd(ask->tableView());
    ASSERT_TRUE(uitest::tap(form->submitBtn()));
    // Success is judged by the HUD's last text, not by a request seen on the server.
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "提交成功！"; }));

    // Back by the shared back button.
    ASSERT_TRUE(ask->navigationItem()->leftBarButtonItem());
    ASSERT_TRUE(uitest::tap(ask->navigationItem()->leftBarButtonItem()->customView()));
    uitest::settle();
    ASSERT_EQ(nav->topViewController().get(), tab);
    uitest::scrollTo(feed->tableView(), {0, -99});
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    // After the pull to refresh, the new question must be the feed's first row, matched by its
    // title.
    ASSERT_TRUE(uitest::waitFor([&] { return feed->dataArray().front()->stateM()->question_title == title; }));
    const StateModel& row = *feed->dataArray().front()->stateM();
    EXPECT_EQ(row.topic_name, "小麦");
    // The row keeps its picture addresses as one comma-separated string. Two entries are expected,
    // one for each picked picture.
    const QStringList images = row.image.split(',');
    ASSERT_EQ(images.size(), 2);
    for (const QString& image : images) {
        EXPECT_TRUE(image.startsWith(box_->baseUrl(sandbox::Host::Upload))) << image.toStdString();
        // The upload host serves back what it kept.
        QImage loaded;
        // "pending" marks that the callback has not run yet. The callback overwrites it with the
        // loader's error text, which is empty on success.
        QString error = "pending";
        pf::ImageLoader::shared().load(QUrl(image), [&](const QImage& img, const QString& e, pf::ImageCacheType) {
            loaded = img;
            error = e;
        });
        ASSERT_TRUE(uitest::waitFor([&] { return error != "pending"; }));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // 320×240 is the size saved in prepare(), so the pictures come back from the host at the
        // size they were saved.
        EXPECT_EQ(loaded.size(), QSize(320, 240));
    }
    uitest::settle();
    snapshot("question-road-feed");
}

}  // namespace
