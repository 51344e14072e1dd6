// Table speed: reloading and scrolling a 10,000-row table of varied heights, the
// memory a visible row costs, text measuring, and typing and pasting emoji into a text
// view. Prints figures; no thresholds.
//   build/bench/ui/bench_ui
#include "bench/support/Reporters.h"
#include "platform/ui/Animation.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 10000;

// A row like the feeds': a title, a detail line and a picture.
class FeedCell : public ui::TableViewCell {
public:
    FeedCell(ui::TableViewCellStyle, const QString& id) : TableViewCell(ui::TableViewCellStyle::Subtitle, id)
    {
        textLabel()->setNumberOfLines(2);
        imageView();
    }
};

struct Feed : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<double> heights;
    long long built = 0;
    Feed()
    {
        heights.resize(kRows);
        for (int i = 0; i < kRows; ++i)
            heights[i] = 60 + (i * 37) % 140;  // 60 to 199 points
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return kRows; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        ++built;
        auto* c = tv->dequeueReusableCellWithIdentifier("Feed", ip);
        c->textLabel()->setText(QStringLiteral("玉米苗期叶片发黄是什么原因？第 %1 条").arg(ip.row));
        c->detailTextLabel()->setText(QStringLiteral("河南 · 3 小时前 · %1 个回答").arg(ip.row % 17));
        return c;
    }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { return heights[ip.row]; }
};

struct Fixture {
    std::shared_ptr<Feed> feed = std::make_shared<Feed>();
    std::unique_ptr<ui::TableView> table;
    Fixture()
    {
        table = std::make_unique<ui::TableView>(ui::Rect(0, 0, 375, 667));
        table->registerClass<FeedCell>("Feed");
        table->setDataSource(feed);
        table->setDelegate(feed);
    }
};

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Arg 0: every row's height asked on each reload; 1: rows measured as they come near.
void BM_TableReload10k(benchmark::State& state)
{
    Fixture f;
    if (state.range(0))
        f.table->setEstimatedRowHeight(100);
    for (auto _ : state)
        f.table->reloadData();
    state.counters["rows_built_per_s"] = benchmark::Counter(double(f.feed->built), benchmark::Counter::kIsRate);
    state.counters["visible_rows"] = double(f.table->visibleCells().size());
}
BENCHMARK(BM_TableReload10k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TableScrollThrough10k(benchmark::State& state)
{
    Fixture f;
    f.table->reloadData();
    const double end = f.table->maximumContentOffset().y;
    long long steps = 0;
    for (auto _ : state) {
        // A quarter screen per step, top to bottom, as a steady fling would show it.
        for (double y = 0; y <= end; y += 160) {
            f.table->setContentOffset({0, y});
            ++steps;
        }
        f.table->setContentOffset({0, 0});
    }
    state.counters["rows_built_per_s"] = benchmark::Counter(double(f.feed->built), benchmark::Counter::kIsRate);
    state.counters["offsets_per_s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
    state.counters["live_cells"] = double(f.table->liveCellCount());
}
BENCHMARK(BM_TableScrollThrough10k)->Unit(benchmark::kMillisecond);

void BM_MemoryPerVisibleRow(benchmark::State& state)
{
    // Tall screens of small rows: the resident growth divided by the rows on screen.
    for (auto _ : state) {
        const long before = residentBytes();
        std::vector<std::unique_ptr<Fixture>> tables;
        long rows = 0;
        for (int i = 0; i < 20; ++i) {
            auto f = std::make_unique<Fixture>();
            f->table->setFrame({0, 0, 375, 6670});
            for (double& h : f->feed->heights)
                h = 60;
            f->table->reloadData();
            rows += f->table->visibleCells().size();
            tables.push_back(std::move(f));
        }
        const long after = residentBytes();
        state.counters["bytes_per_visible_row"] = double(after - before) / double(rows);
        state.counters["visible_rows"] = double(rows);
    }
}
BENCHMARK(BM_MemoryPerVisibleRow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextMeasure(benchmark::State& state)
{
    const QStringList texts = {
        QStringLiteral("小麦返青期追肥用什么肥料比较好？"),
        QStringLiteral("今年玉米价格走势如何，是卖还是等？各地收购价格汇总，欢迎补充。"),
        QStringLiteral("Tomato leaf curl: 叶片卷曲、发黄，果实变小，请专家看看是病毒病还是缺素。"),
        QStringLiteral("短"),
    };
    const ui::Font font = ui::Font::systemFont(15);
    long long n = 0;
    for (auto _ : state) {
        for (const QString& t : texts)
            benchmark::DoNotOptimize(ui::sizeOfText(t, font, 355));
        n += texts.size();
    }
    state.counters["texts_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextMeasure);

// A one-line label holding a 300,000-character name: what one paint and one size
// query cost when the text has just changed (nothing laid out before).
struct LongLabel {
    QString texts[2] = {QString(300000, QChar(0x7389)), QString(300000, QChar(0x7C73))};
    ui::Label label{ui::Rect(0, 0, 200, 24)};
    int flip = 0;
    void change() { label.setText(texts[flip ^= 1]); }
};

void BM_LongLabelPaint(benchmark::State& state)
{
    LongLabel l;
    QImage canvas(200, 24, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        l.change();
        QPainter p(&canvas);
        l.label.draw(p, l.label.bounds());
    }
}
BENCHMARK(BM_LongLabelPaint)->Unit(benchmark::kMicrosecond);

void BM_LongLabelSizeQuery(benchmark::State& state)
{
    LongLabel l;
    for (auto _ : state) {
        l.change();
        benchmark::DoNotOptimize(l.label.sizeThatFits({0, 0}));
    }
}
BENCHMARK(BM_LongLabelSizeQuery)->Unit(benchmark::kMicrosecond);

// The text view every editor of the app is (the ask form, feedback, comments, the chat
// input), shown and painted after each edit: one emoji typed at the end of a text of
// the given number of emoji, then taken back; the view's maximum is 4,096 units, so
// 2,048 is a full view (one is taken out first to make room). Counters: a key and a
// backspace apart, in ms.
void BM_TypeEmojiIntoTextView(benchmark::State& state)
{
    const int emoji = int(state.range(0));
    ui::TextView view(ui::Rect(0, 0, 345, 160));
    view.setFont(ui::Font::systemFont(15));
    view.setMaximumLength(4096);
    view.setText(QStringLiteral("🌾").repeated(emoji));
    view.show();
    view.deleteBackward();
    QImage canvas(view.QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&canvas);
    double keyMs = 0, backspaceMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        view.insertText(QStringLiteral("🌽"));
        view.render(&canvas);
        keyMs += t.nsecsElapsed() / 1e6;
        t.restart();
        view.deleteBackward();
        view.render(&canvas);
        backspaceMs += t.nsecsElapsed() / 1e6;
    }
    state.counters["key_ms"] = keyMs / double(state.iterations());
    state.counters["backspace_ms"] = backspaceMs / double(state.iterations());
    state.counters["held"] = double(view.length());
}
BENCHMARK(BM_TypeEmojiIntoTextView)->Arg(64)->Arg(1024)->Arg(2048)->Iterations(10)->Unit(benchmark::kMillisecond);

// A one-line field (Qt's line editor lays out its whole line at each key): one emoji
// typed at the end of the given number of emoji and taken back, shown and painted; 32
// fill the longest fields (64 units: search bars, names).
void BM_TypeEmojiIntoTextField(benchmark::State& state)
{
    const int emoji = int(state.range(0));
    ui::TextField field(ui::Rect(0, 0, 345, 36));
    field.setFont(ui::Font::systemFont(15));
    field.setText(QStringLiteral("🌾").repeated(emoji - 1));
    field.show();
    QImage canvas(field.QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    double keyMs = 0, backspaceMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("🌽"));
        QApplication::sendEvent(field.editor(), &key);
        field.render(&canvas);
        keyMs += t.nsecsElapsed() / 1e6;
        t.restart();
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field.editor(), &backspace);
        field.render(&canvas);
        backspaceMs += t.nsecsElapsed() / 1e6;
    }
    state.counters["key_ms"] = keyMs / double(state.iterations());
    state.counters["backspace_ms"] = backspaceMs / double(state.iterations());
    state.counters["held"] = double(field.text().size());
}
BENCHMARK(BM_TypeEmojiIntoTextField)->Arg(16)->Arg(32)->Iterations(10)->Unit(benchmark::kMillisecond);

// 100,000 emoji pasted into an empty view kept to its maximum (1,000 units: the ask
// form's supplement, the default; 4,096: the chat input), laid out and painted.
void BM_PasteEmojiIntoTextView(benchmark::State& state)
{
    ui::TextView view(ui::Rect(0, 0, 345, 160));
    view.setFont(ui::Font::systemFont(15));
    view.setMaximumLength(int(state.range(0)));
    view.show();
    ui::Pasteboard::generalPasteboard().setString(QStringLiteral("🌾🌽🍎🥔").repeated(25000));
    QImage canvas(view.QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    int held = 0;
    for (auto _ : state) {
        view.paste();
        view.render(&canvas);
        state.PauseTiming();
        held = view.length();
        view.setText(QString());
        state.ResumeTiming();
    }
    state.counters["held"] = double(held);
}
BENCHMARK(BM_PasteEmojiIntoTextView)->Arg(1000)->Arg(4096)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Animation::setInstant(true);
    farmlink::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
