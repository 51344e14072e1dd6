// A press held on a button in a list: what moves under it (the rows, the list, a layout)
// decides whether its release still acts, and for which row. A drag that starts on the
// button drags the list.
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using ui::IndexPath;

// A row of people, each with its own button; the button acts for the person the cell
// shows when it fires.
class PersonCell : public ui::TableViewCell {
public:
    PersonCell(ui::TableViewCellStyle style, const QString& id) : TableViewCell(style, id)
    {
        button = new ui::Button(ui::Rect(250, 7, 100, 30));
        button->setTitle(QStringLiteral("取消关注"));
        contentView()->addSubview(button);
        button->addTarget([this] {
            if (fired)
                fired->append(person);
        });
        // The person's card opens on a tap.
        card = new ui::View(ui::Rect(10, 7, 150, 30));
        contentView()->addSubview(card);
        ui::addGestureRecognizer(card, new ui::TapGestureRecognizer([this](ui::GestureRecognizer* g) {
                                     if (fired && g->state() == ui::GestureRecognizerState::Ended)
                                         fired->append(QStringLiteral("看") + person);
                                 }));
    }
    ui::View* card;
    ui::Button* button;
    QString person;
    QStringList* fired = nullptr;
};

struct People : ui::TableViewDataSource, ui::TableViewDelegate {
    QStringList rows;
    QStringList fired;
    int numberOfRowsInSection(ui::TableView*, int) override { return int(rows.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        auto* c = tv->dequeueReusableCell<PersonCell>("Person", ip);
        c->person = rows[ip.row];
        c->textLabel()->setText(rows[ip.row]);
        c->fired = &fired;
        return c;
    }
};

QStringList people(int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << QStringLiteral("种植户%1").arg(i);
    return out;
}

enum class By { Mouse, Finger };

class HeldPressTest : public uitest::ScreenTest {
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        vc = show(std::make_shared<ui::ViewController>());
        model = std::make_shared<People>();
        model->rows = people(0, 40);
        table = new ui::TableView(ui::Rect(0, 0, 375, 667));
        vc->view()->addSubview(table);
        table->registerClass<PersonCell>("Person");
        table->setDataSource(model);
        table->setDelegate(model);
        table->reloadData();
        uitest::settle();
    }
    QWindow* handle() const { return window()->windowHandle(); }
    // The centre of the button of row `row` as it shows now, in the window.
    QPoint buttonOf(int row) const
    {
        auto* cell = static_cast<PersonCell*>(table->cellForRowAtIndexPath({0, row}));
        return cell ? cell->button->mapTo(window(), cell->button->rect().center()) : QPoint(-1, -1);
    }
    void send(By by, int phase, QPoint p)
    {
        static QPointingDevice* const screen = QTest::createTouchDevice();
        if (by == By::Mouse) {
            if (phase == 0)
                QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, p);
            else if (phase == 1)
                QTest::mouseMove(handle(), p);
            else
                QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, p);
        } else if (phase == 0) {
            QTest::touchEvent(handle(), screen).press(0, p, handle());
        } else if (phase == 1) {
            QTest::touchEvent(handle(), screen).move(0, p, handle());
        } else {
            QTest::touchEvent(handle(), screen).release(0, p, handle());
        }
    }
    // The wheel turned over `p`, with the press held.
    void wheel(QPoint p, int notches)
    {
        const QPointF local = table->mapFrom(window(), QPointF(p));
        QWheelEvent e(local, table->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::LeftButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table, &e);
    }
    std::shared_ptr<ui::ViewController> vc;
    std::shared_ptr<People> model;
    ui::TableView* table = nullptr;
};

// Row 12's button is pressed; something moves while the finger (or the mouse) stays; it
// lets go where it went down. Only a move that leaves row 12 under the press (a layout
// lifting it a little) lets the release act, and then for row 12; a layout that moves
// another row under it, a reload, a change of rows or a scroll cancels the press.
TEST_F(HeldPressTest, AReleaseActsOnlyForTheRowPressedWhereItStillShows)
{
    const struct {
        const char* what;
        std::function<void(HeldPressTest&, QPoint)> move;
        bool acts;
    } moves[] = {
        {"nothing moves", [](HeldPressTest&, QPoint) {}, true},
        {"a layout lifts the list a little, the row still under the press",
         [](HeldPressTest& t, QPoint) {
             t.table->setContentOffset({0, -50});
         },
         true},
        {"a header above the rows collapses, the next row under the press",
         [](HeldPressTest& t, QPoint) {
             t.table->setContentInset({0, 0, 0, 0});
         },
         false},
        {"a layout lifts the list two rows (the keyboard fits)",
         [](HeldPressTest& t, QPoint) {
             t.table->setContentOffset({0, 30});
         },
         false},
        {"code scrolls the row off and its cell to another row",
         [](HeldPressTest& t, QPoint) {
             t.table->setContentOffset({0, 700});
         },
         false},
        {"the wheel scrolls 200 under the press",
         [](HeldPressTest& t, QPoint p) {
             const double before = t.table->contentOffset().y;
             t.wheel(p, 5);
             EXPECT_EQ(t.table->contentOffset().y, before + 200) << "the wheel moved the list";
         },
         false},
        {"the End key scrolls the list", [](HeldPressTest& t, QPoint) { t.table->scrollForKey(Qt::Key_End, {}); },
         false},
        {"a reload with the same rows", [](HeldPressTest& t, QPoint) { t.table->reloadData(); }, false},
        {"a reload with the rows shifted by one",
         [](HeldPressTest& t, QPoint) {
             t.model->rows.prepend(QStringLiteral("种植户新"));
             t.table->reloadData();
         },
         false},
        {"a page landed",
         [](HeldPressTest& t, QPoint) {
             t.model->rows << people(40, 20);
             t.table->reloadData();
         },
         false},
        {"the row above deleted",
         [](HeldPressTest& t, QPoint) {
             t.model->rows.removeAt(11);
             t.table->deleteRowsAtIndexPaths({IndexPath(0, 11)});
         },
         false},
    };
    for (By by : {By::Mouse, By::Finger}) {
        for (const auto& m : moves) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(by == By::Mouse ? "mouse" : "finger", m.what).toStdString());
            model->rows = people(0, 40);
            model->fired.clear();
            table->setContentInset({60, 0, 0, 0});
            table->reloadData();
            table->setContentOffset({0, -60});
            uitest::settle();
            const QPoint at = buttonOf(12);
            ASSERT_GE(at.y(), 0);
            send(by, 0, at);
            m.move(*this, at);
            uitest::settle();
            send(by, 2, at);
            uitest::settle();
            EXPECT_EQ(model->fired, m.acts ? QStringList{"种植户12"} : QStringList());
            // Nothing stays held: the next tap on a row's button is that row's.
            model->fired.clear();
            table->setContentOffset({0, -60});
            uitest::settle();
            const QPoint next = buttonOf(3);
            send(by, 0, next);
            send(by, 2, next);
            uitest::settle();
            EXPECT_EQ(model->fired, QStringList{model->rows[3]});
        }
    }
}

// A drag that starts on a button inside the list scrolls the list, and the button does
// not fire when the drag lets go, wherever that is.
TEST_F(HeldPressTest, ADragStartingOnAButtonScrollsTheListAndCancelsThePress)
{
    for (By by : {By::Mouse, By::Finger}) {
        SCOPED_TRACE(by == By::Mouse ? "mouse" : "finger");
        model->fired.clear();
        table->setContentOffset({0, 0});
        uitest::settle();
        const QPoint at = buttonOf(8);
        auto* button = static_cast<PersonCell*>(table->cellForRowAtIndexPath({0, 8}))->button;
        send(by, 0, at);
        ASSERT_TRUE(button->isHighlighted());
        for (int step = 1; step <= 6; ++step)
            send(by, 1, at - QPoint(0, 25 * step));
        EXPECT_FALSE(button->isHighlighted()) << "the drag took the press";
        EXPECT_NEAR(table->contentOffset().y, 150, 1) << "the list followed the finger";
        // Back onto the button and let go there: still the list's drag.
        send(by, 1, at);
        send(by, 2, at);
        uitest::settle();
        EXPECT_TRUE(model->fired.isEmpty());
        EXPECT_FALSE(table->isDragging());
        // A tap that wobbles a little is still a tap.
        const QPoint tap = buttonOf(8);
        send(by, 0, tap);
        send(by, 1, tap + QPoint(2, 3));
        send(by, 2, tap + QPoint(2, 3));
        uitest::settle();
        EXPECT_EQ(model->fired, QStringList{"种植户8"});
    }
}

// A tap held on a row's view (its card, tapped through a recogniser) is let go alike: a
// reload or a scroll under it opens nobody's card; held still, it opens its own.
TEST_F(HeldPressTest, ATapHeldOnARowsViewActsOnlyForItsRow)
{
    const struct {
        const char* what;
        std::function<void(HeldPressTest&, QPoint)> move;
        bool acts;
    } moves[] = {
        {"nothing moves", [](HeldPressTest&, QPoint) {}, true},
        {"a reload with the same rows", [](HeldPressTest& t, QPoint) { t.table->reloadData(); }, false},
        {"the wheel scrolls under the tap", [](HeldPressTest& t, QPoint p) { t.wheel(p, 5); }, false},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        model->fired.clear();
        table->setContentOffset({0, 0});
        uitest::settle();
        auto* cell = static_cast<PersonCell*>(table->cellForRowAtIndexPath({0, 12}));
        ASSERT_TRUE(cell);
        const QPoint at = cell->card->mapTo(window(), cell->card->rect().center());
        send(By::Mouse, 0, at);
        m.move(*this, at);
        uitest::settle();
        send(By::Mouse, 2, at);
        uitest::settle();
        EXPECT_EQ(model->fired, m.acts ? QStringList{"看种植户12"} : QStringList());
    }
}

}  // namespace
