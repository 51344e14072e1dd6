// News rows: parsing a 10,000-item reply, mapping it to rows and laying them out in a
// table (every row, and what a reply shows), and the news cache saving and reading 10,000 rows; article comments:
// parsing 2,000 and computing their row layouts. Prints figures; no thresholds.
//   build/bench/news/bench_news
#include "bench/support/Reporters.h"
#include "features/news/CommentModel.h"
#include "features/news/ReDianCell.h"
#include "features/news/ReDianModel.h"
#include "features/news/VLTopicTool.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10000;

QByteArray replyBytes()
{
    QJsonArray items;
    for (int i = 0; i < kRows; ++i)
        items.append(QJsonObject{{"news_id", QString::number(kRows - i)},
                                 {"news_title", QStringLiteral("小麦春季田间管理要点与病虫害绿色防控技术 %1").arg(i)},
                                 {"from", "农民日报"},
                                 {"created", QString::number(1765490000 - i * 600)},
                                 {"image", QStringLiteral("http://127.0.0.1:1/news%1.png").arg(i % 6)}});
    return QJsonDocument(
               QJsonObject{{"message", "ok"}, {"timeline", items}, {"hasMore", 1}, {"leastTimestamp", "1765000000"}})
        .toJson(QJsonDocument::Compact);
}

const QByteArray& reply()
{
    static const QByteArray bytes = replyBytes();
    return bytes;
}

std::vector<ReDianModelPtr> rows()
{
    return ReDianModel::listFromJson(QJsonDocument::fromJson(reply()).object().value("timeline").toArray());
}

struct Feed : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<ReDianModelPtr> items;
    int numberOfRowsInSection(ui::TableView*, int) override { return int(items.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        auto* cell = tv->dequeueReusableCell<ReDianCell>("cell", ip);
        cell->setRedianM(items[size_t(ip.row)]);
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return ReDianCell::kRowHeight; }
};

void BM_ParseReply10k(benchmark::State& state)
{
    for (auto _ : state) {
        auto doc = QJsonDocument::fromJson(reply());
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ParseReply10k)->Unit(benchmark::kMillisecond);

void BM_MapRows10k(benchmark::State& state)
{
    const QJsonArray timeline = QJsonDocument::fromJson(reply()).object().value("timeline").toArray();
    for (auto _ : state) {
        auto items = ReDianModel::listFromJson(timeline);
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MapRows10k)->Unit(benchmark::kMillisecond);

// A news table of the app's size with its cells, and the picture loader set up for
// `pictures`: 0 addresses that fail (nothing listens), 1 pictures already loaded.
struct FeedTable {
    QTemporaryDir cache;
    std::shared_ptr<Feed> feed = std::make_shared<Feed>();
    ui::TableView table{ui::Rect(0, 0, 375, 667)};

    FeedTable(bool loaded, bool estimate)
    {
        auto& loader = pf::ImageLoader::shared();
        loader.cancelAll();
        loader.clearMemory();
        loader.setDiskDirectory(cache.path());
        if (loaded) {
            QImage picture(90, 70, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            for (int i = 0; i < 6; ++i)
                loader.storeImage(picture, {}, QUrl(QStringLiteral("http://127.0.0.1:1/news%1.png").arg(i)));
        }
        table.registerClass("cell", [](const QString& id) -> ui::TableViewCell* { return new ReDianCell(id); });
        if (estimate)
            table.setEstimatedRowHeight(ReDianCell::kRowHeight);
        table.setDataSource(feed);
        table.setDelegate(feed);
    }
    ~FeedTable()
    {
        auto& loader = pf::ImageLoader::shared();
        loader.cancelAll();
        loader.clearMemory();
        loader.setDiskDirectory({});
    }
};

// Seconds of one JSON parse of the reply, the figure the feed is held against. Timed
// in every iteration (outside the benchmark's time), so that both sides see the same
// load of the machine.
double timedParse(benchmark::State& state)
{
    state.PauseTiming();
    QElapsedTimer parse;
    parse.start();
    benchmark::DoNotOptimize(QJsonDocument::fromJson(reply()));
    const double seconds = double(parse.nsecsElapsed()) / 1e9;
    state.ResumeTiming();
    return seconds;
}

// Runs `show` once an iteration, timed beside the JSON parse of the same reply: the
// counter `vs_parse` is the parse's time divided by show's (1 = as fast as the parse).
template <class Show> void timeAgainstParse(benchmark::State& state, Show show)
{
    double parse = 0;
    double seconds = 0;
    for (auto _ : state) {
        parse += timedParse(state);
        QElapsedTimer timer;
        timer.start();
        show();
        seconds += double(timer.nsecsElapsed()) / 1e9;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["vs_parse"] = parse / seconds;
}

// Every one of the 10,000 rows mapped and bound to a cell: the rows are mapped, then
// the table is scrolled through a screen at a time, the event loop turning between
// screens as it does in the app (picture replies arrive there). Worst case: a user
// who scrolls through the whole reply.
void BM_MapAndLayOutRows10k(benchmark::State& state)
{
    FeedTable t(state.range(0) == 1, false);
    const QJsonArray timeline = QJsonDocument::fromJson(reply()).object().value("timeline").toArray();
    timeAgainstParse(state, [&] {
        t.feed->items = ReDianModel::listFromJson(timeline);
        t.table.reloadData();
        for (double y = 0; y < kRows * ReDianCell::kRowHeight; y += 667) {
            t.table.setContentOffset({0, y});
            t.table.layoutIfNeeded();
            QCoreApplication::processEvents();
        }
    });
}
BENCHMARK(BM_MapAndLayOutRows10k)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMillisecond);

// What the news feed does when the reply arrives: its 10,000 rows mapped, the table
// reloaded and its first screen laid out, the event loop turned once. `estimate`: 1
// the table takes the row height as an estimate and measures rows as they come near.
// `vs_parse` as in timeAgainstParse.
void BM_ShowReplyInFeed10k(benchmark::State& state)
{
    FeedTable t(state.range(0) == 1, state.range(1) == 1);
    const QJsonArray timeline = QJsonDocument::fromJson(reply()).object().value("timeline").toArray();
    timeAgainstParse(state, [&] {
        t.feed->items = ReDianModel::listFromJson(timeline);
        t.table.reloadData();
        t.table.layoutIfNeeded();
        QCoreApplication::processEvents();
    });
}
BENCHMARK(BM_ShowReplyInFeed10k)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"pictures", "estimate"})
    ->Unit(benchmark::kMillisecond);

// One screen further down a feed of 10,000 shown rows (back to the top at the end),
// laid out with the event loop turned: the work of each scrolled screen.
void BM_ScrollOneScreen(benchmark::State& state)
{
    FeedTable t(state.range(0) == 1, false);
    t.feed->items = rows();
    t.table.reloadData();
    double y = 0;
    for (auto _ : state) {
        y += 667;
        if (y >= kRows * ReDianCell::kRowHeight)
            y = 0;
        t.table.setContentOffset({0, y});
        t.table.layoutIfNeeded();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ScrollOneScreen)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMicrosecond);

void BM_CacheSave10k(benchmark::State& state)
{
    const auto items = rows();
    for (auto _ : state) {
        state.PauseTiming();
        VLTopicTool::removeStore();
        VLTopicTool::creatTable();
        state.ResumeTiming();
        if (!VLTopicTool::saveTopics(items))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CacheSave10k)->Unit(benchmark::kMillisecond);

// All 10,000 rows, a page of 15 at a time, as a feed scrolling down reads them.
void BM_CacheRead10k(benchmark::State& state)
{
    VLTopicTool::removeStore();
    VLTopicTool::creatTable();
    VLTopicTool::saveTopics(rows());
    for (auto _ : state) {
        size_t read = 0;
        auto page = VLTopicTool::topicWithParams();
        while (!page.empty()) {
            read += page.size();
            const qint64 last = page.back()->news_id().toLongLong();
            page = VLTopicTool::topicWithParams({{"max_id", QString::number(last - 1)}});
        }
        if (read != size_t(kRows))
            state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CacheRead10k)->Unit(benchmark::kMillisecond);

constexpr int kComments = 2000;

QByteArray commentReply()
{
    QJsonArray comments;
    for (int i = 0; i < kComments; ++i)
        comments.append(QJsonObject{
            {"comment_id", QString::number(i + 1)},
            {"uid", QString::number(10000000 + i)},
            {"uname", QStringLiteral("种粮大户%1").arg(i)},
            {"content", QStringLiteral("<span>今年返青早，已经按文章说的追了一次肥，纹枯病也注意轮换用药了。%1</span>")
                            .arg(QString(i % 7, QChar(0x7A3B)))},
            {"ctime", QString::number(1765490000 - i * 3600)}});
    return QJsonDocument(QJsonObject{{"comment", comments}}).toJson(QJsonDocument::Compact);
}

void BM_ParseComments2k(benchmark::State& state)
{
    const QByteArray bytes = commentReply();
    for (auto _ : state) {
        auto comments = CommentModel::listFromJson(QJsonDocument::fromJson(bytes).object().value("comment").toArray());
        benchmark::DoNotOptimize(comments);
    }
    state.SetItemsProcessed(state.iterations() * kComments);
}
BENCHMARK(BM_ParseComments2k)->Unit(benchmark::kMillisecond);

void BM_CommentFrames2k(benchmark::State& state)
{
    const auto comments =
        CommentModel::listFromJson(QJsonDocument::fromJson(commentReply()).object().value("comment").toArray());
    for (auto _ : state) {
        std::vector<CommentFrameModelPtr> frames;
        frames.reserve(comments.size());
        for (const auto& c : comments) {
            auto f = std::make_shared<CommentFrameModel>();
            f->setCommentM(c);
            frames.push_back(std::move(f));
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * kComments);
}
BENCHMARK(BM_CommentFrames2k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("FARMLINK_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    ui::Animation::setInstant(true);
    farmlink::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    VLTopicTool::removeStore();
    return 0;
}
