// Question feed speed: laying out 10,000 rows (items to frame models, every text
// measured once) and showing them in a table, beside parsing the same reply's JSON
// and mapping its items.
//   build/bench/questions/bench_questions
#include "bench/support/Reporters.h"
#include "features/questions/StateCell.h"
#include "features/questions/StateFrameModel.h"
#include "platform/foundation/Json.h"
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 10000;

// distinctTitles: every row's title its own (a number added), so no row reuses a
// layout another row made. Without pictures, rows load nothing when shown.
QByteArray feedReply(bool distinctTitles = false, bool withPictures = true)
{
    const QStringList titles = {
        QStringLiteral("小麦叶片上出现黄色条纹状的小疱，是不是得了条锈病？该用什么药？"),
        QStringLiteral("水稻分蘖期叶尖发黄干枯，施了尿素也不见好转，是什么原因？"),
        QStringLiteral("玉米螟现在打药还来得及吗？"),
        QStringLiteral("大棚黄瓜早上叶片背面有白霉，中午就不明显了，是霜霉病吗？番茄果实底部发黑凹陷，一片一片的，是缺"
                       "钙吗？怎么补？"),
    };
    const QStringList tags = {QStringLiteral("小麦"), QStringLiteral("丰禾农资有限公司"), QStringLiteral("玉米")};
    QJsonArray rows;
    for (int i = 0; i < kRows; ++i) {
        QStringList pictures;
        for (int k = 0; withPictures && k < i % 7; ++k)
            pictures << QStringLiteral("http://127.0.0.1:18080/pictures/p%1.png").arg((i + k) % 9);
        rows.append(QJsonObject{
            {"created", QString::number(1797033600 - i * 600)},
            {"question_id", QString::number(5000 + i)},
            {"image", pictures.join(QLatin1Char(','))},
            {"question_title",
             distinctTitles ? titles[i % titles.size()] + QString::number(i) : titles[i % titles.size()]},
            {"answer_number", QString::number(i % 13)},
            {"issolved", i % 3 == 0},
            {"hot_id", QString::number(kRows - i)},
            {"topic_id", QString::number(100 + i % 30)},
            {"topic_name", tags[i % tags.size()]},
            {"product_id", ""},
            {"topic_type", "tag"},
        });
    }
    return QJsonDocument(QJsonObject{{"timeQA", rows}, {"leastTimestamp", "1797000000"}, {"hasMore", true}})
        .toJson(QJsonDocument::Compact);
}

std::vector<StateModelPtr> itemsOf(const QByteArray& bytes)
{
    const QJsonObject reply = pf::json::parse(bytes).value_or(QJsonValue()).toObject();
    return StateModel::listFromJson(reply.value(QStringLiteral("timeQA")).toArray());
}

void BM_ParseAndMapReply(benchmark::State& state)
{
    const QByteArray bytes = feedReply();
    long long rows = 0;
    for (auto _ : state) {
        auto items = itemsOf(bytes);
        rows += items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    state.counters["reply_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ParseAndMapReply)->Unit(benchmark::kMillisecond);

// Arg 0: the reply's four titles repeat from row to row, as a feed shown again does
// (the shared layout cache serves them); 1: every title new.
void BM_LayOutRows(benchmark::State& state)
{
    const auto items = itemsOf(feedReply(state.range(0) != 0));
    long long rows = 0;
    for (auto _ : state) {
        auto frames = StateFrameModel::framesFor(items);
        double height = 0;
        for (const auto& f : frames)
            height += f->cellHeight();  // every row laid out
        rows += frames.size();
        benchmark::DoNotOptimize(height);
    }
    state.counters["frame_models_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayOutRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rows laid out, filled and their question text drawn, as a feed scrolled through
// shows them (no pictures; arg: titles repeat or are all new, as above). Each row's height and drawn text
// come from one layout of its question.
void BM_LayOutAndDrawRows(benchmark::State& state)
{
    constexpr int kDrawn = 1000;
    auto items = itemsOf(feedReply(state.range(0) != 0, false));
    items.resize(kDrawn);
    StateCell cell;
    QImage canvas(375, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    long long rows = 0;
    for (auto _ : state) {
        for (const auto& f : StateFrameModel::framesFor(items)) {
            cell.setStateFrameM(f);
            ui::Label* question = cell.questionLabel();
            question->draw(painter, {0, 0, question->frame().width, question->frame().height});
        }
        rows += kDrawn;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayOutAndDrawRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A reply's rows shown in a feed table: frame models made, the table reloaded (arg 0:
// every row's height asked; 1: rows measured as they come near the screen).
struct FeedTable : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<StateFrameModelPtr> frames;
    int numberOfRowsInSection(ui::TableView*, int) override { return int(frames.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        auto* c = tv->dequeueReusableCell<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier), ip);
        c->setStateFrameM(frames[size_t(ip.row)]);
        return c;
    }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override
    {
        return frames[size_t(ip.row)]->cellHeight();
    }
};

void BM_ShowRowsInTable(benchmark::State& state)
{
    const auto items = itemsOf(feedReply());
    auto feed = std::make_shared<FeedTable>();
    ui::TableView table(ui::Rect(0, 0, 375, 667));
    table.registerClass<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier));
    if (state.range(0))
        table.setEstimatedRowHeight(StateCell::kEstimatedHeight);
    table.setDataSource(feed);
    table.setDelegate(feed);
    long long rows = 0;
    for (auto _ : state) {
        feed->frames = StateFrameModel::framesFor(items);
        table.reloadData();
        rows += feed->frames.size();
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShowRowsInTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
