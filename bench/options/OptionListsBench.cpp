// Screens of options with a long list from the server: 10,000 symptoms in the symptom
// picker (all of the leaf, the other plant parts empty), 10,000 followed tags on the ask screen's form and
// 10,000 crops in the crop chooser's pane. Each run opens the screen's list as the
// screen does (a table of its cells, or the pane), lays it out and draws its first
// screen (the form in a scroll view stands for the ask screen's one-row table); the
// scrolled runs then go to the end of the list and draw that. The "Opens" runs open the
// symptom picker and the ask screen themselves: their request answered by a loopback
// server, the reply read, the list built and the first screen drawn. The last reads a list
// reply of a million rows, from the request to the reply handed to the screen.
//   build/bench/options/bench_options
#include "bench/support/Reporters.h"
#include "common/ZuoWuXuanZeModel.h"
#include "features/questions/AskModels.h"
#include "features/questions/QuestionCell.h"
#include "features/questions/QuestionViewController.h"
#include "features/tools/ZhengZhuangCell.h"
#include "features/tools/ZhengZhuangModels.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "features/tools/contentView.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/APIURL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "tests/support/FakeApiServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kOptions = 10000;
constexpr int kParts = 5;

void draw(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    w->render(&painter);
    benchmark::DoNotOptimize(image.bits());
}

// What the screens dropped goes before the next run.
void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void scrollToEnd(ui::ScrollView* s)
{
    s->layoutIfNeeded();
    s->setContentOffset(s->maximumContentOffset());
    s->layoutIfNeeded();
}

// ---- the symptom picker: five sections, one row of option buttons each ---------------

struct SymptomTable : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<zhengzhuangFrameModelPtr> sections;
    int numberOfSectionsInTableView(ui::TableView*) override { return int(sections.size()); }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        const QString id = QStringLiteral("Cell%1%2").arg(ip.section).arg(ip.row);
        auto* cell = dynamic_cast<ZhengZhuangCell*>(tv->dequeueReusableCellWithIdentifier(id));
        if (!cell)
            cell = new ZhengZhuangCell(ui::TableViewCellStyle::Default, id);
        cell->setZhengzhuangM(sections[size_t(ip.section)]);
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override
    {
        return sections[size_t(ip.section)]->cellHeight();
    }
};

std::vector<zhengzhuangFrameModelPtr> symptomSections()
{
    std::vector<zhengzhuangFrameModelPtr> out;
    const char* types[kParts] = {"ye", "jing", "gen", "guo", "hua"};
    for (int p = 0; p < kParts; ++p) {
        std::vector<zhengzhuagnModelPtr> options;
        for (int i = 0; p == 0 && i < kOptions; ++i) {
            auto o = std::make_shared<zhengzhuagnModel>();
            o->type = QString::fromLatin1(types[p]);
            o->ID = QString::number(p * 100000 + i);
            o->name = QStringLiteral("叶片发黄%1").arg(i);
            options.push_back(o);
        }
        auto section = std::make_shared<zhengzhuangFrameModel>();
        section->setCellArr(std::move(options));
        out.push_back(section);
    }
    return out;
}

// Arg 1: then scrolled to the end of the last section.
void BM_SymptomPicker(benchmark::State& state)
{
    auto source = std::make_shared<SymptomTable>();
    source->sections = symptomSections();
    for (auto _ : state) {
        ui::View root(ui::Rect(0, 0, 375, 667));
        auto* table = new ui::TableView(ui::Rect(0, 0, 375, 618), ui::TableViewStyle::Grouped);
        table->setDataSource(source);
        table->setDelegate(source);
        table->setContentInset(ui::EdgeInsets{40, 0, 0, 0});
        root.addSubview(table);
        table->reloadData();
        table->layoutIfNeeded();
        draw(&root);
        if (state.range(0)) {
            scrollToEnd(table);
            draw(&root);
        }
        state.PauseTiming();
        delete table;
        dropDeleted();
        state.ResumeTiming();
    }
    state.counters["options"] = kOptions;
}
BENCHMARK(BM_SymptomPicker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the ask screen: the question form, its tag chooser on top, in a scrolling list -----

void BM_AskScreenTags(benchmark::State& state)
{
    std::vector<QuizFlagModel> tags;
    for (int i = 0; i < kOptions; ++i)
        tags.push_back(QuizFlagModel{QString::number(1000 + i), QStringLiteral("小麦%1").arg(i)});
    for (auto _ : state) {
        ui::View root(ui::Rect(0, 0, 375, 667));
        auto* list = new ui::ScrollView(ui::Rect(0, 0, 375, 667));
        root.addSubview(list);
        auto* form = new QuestionCell(ui::TableViewCellStyle::Default, QStringLiteral("QuestionCell"));
        form->setFrame(ui::Rect(0, 0, 375, 667));
        list->addSubview(form);
        form->setIsCompany(false);
        form->setFlagArray(tags);
        const double height = form->flagView()->frame().maxY() + 600;
        form->setFrame(ui::Rect(0, 0, 375, height));
        list->setContentSize(ui::Size(375, height));
        list->layoutIfNeeded();
        form->layoutIfNeeded();
        draw(&root);
        if (state.range(0)) {
            scrollToEnd(list);
            form->layoutIfNeeded();
            draw(&root);
        }
        state.PauseTiming();
        delete list;
        dropDeleted();
        state.ResumeTiming();
    }
    state.counters["options"] = kOptions;
}
BENCHMARK(BM_AskScreenTags)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the crop chooser's pane -----------------------------------------------------------------

void BM_CropChooserPane(benchmark::State& state)
{
    std::vector<ZuoWuXuanZeModelPtr> crops;
    for (int i = 0; i < kOptions; ++i) {
        auto c = std::make_shared<ZuoWuXuanZeModel>();
        c->cropid = QString::number(i);
        c->zid = QString::number(i);
        c->cropname = QStringLiteral("水稻%1").arg(i);
        crops.push_back(c);
    }
    for (auto _ : state) {
        ui::View root(ui::Rect(0, 0, 375, 667));
        auto* pane = new contentView(ui::Rect(100, 64, 275, 603));
        root.addSubview(pane);
        pane->setRightArray(crops);
        pane->layoutIfNeeded();
        draw(&root);
        if (state.range(0)) {
            scrollToEnd(pane);
            draw(&root);
        }
        state.PauseTiming();
        delete pane;
        dropDeleted();
        state.ResumeTiming();
    }
    state.counters["options"] = kOptions;
}
BENCHMARK(BM_CropChooserPane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the screens as they open: their request answered over loopback, the reply read,
// the list built and drawn --------------------------------------------------------------

farmlink::test::FakeApiServer& server()
{
    static farmlink::test::FakeApiServer* s = [] {
        auto* started = new farmlink::test::FakeApiServer;
        started->start();
        pf::Config::shared().setHost(pf::Config::kMainApi, started->baseUrl());
        return started;
    }();
    return *s;
}

// Waits on the main queue until `done`, then lays out and draws `root`.
void showWhen(ui::View* root, const std::function<bool()>& done)
{
    pf::runMainQueueUntil(done, 10000);
    root->layoutIfNeeded();
    draw(root);
}

void BM_SymptomPickerOpens(benchmark::State& state)
{
    QJsonArray leaf;
    for (int i = 0; i < kOptions; ++i)
        leaf.append(
            QJsonObject{{"type", "ye"}, {"id", QString::number(i)}, {"name", QStringLiteral("叶片发黄%1").arg(i)}});
    server().setReply("Photo", "bhConditionjk",
                      farmlink::test::StubReply::json(QJsonObject{{"yelist", leaf},
                                                                  {"jinglist", QJsonArray()},
                                                                  {"genlist", QJsonArray()},
                                                                  {"guolist", QJsonArray()},
                                                                  {"hualist", QJsonArray()}}));
    for (auto _ : state) {
        ui::View root(ui::Rect(0, 0, 375, 667));
        auto picker = std::make_shared<ZhengZhuangViewController>();
        picker->view()->setFrame(root.bounds());
        root.addSubview(picker->view());
        showWhen(&root, [&] { return !picker->dataArray().empty(); });
        state.PauseTiming();
        picker.reset();
        dropDeleted();
        state.ResumeTiming();
    }
    state.counters["options"] = kOptions;
}
BENCHMARK(BM_SymptomPickerOpens)->Unit(benchmark::kMillisecond);

void BM_AskScreenOpens(benchmark::State& state)
{
    QJsonArray offer;
    for (int i = 0; i < kOptions; ++i)
        offer.append(QJsonObject{{"tagid", QString::number(1000 + i)}, {"tagname", QStringLiteral("小麦%1").arg(i)}});
    server().setReply("Question", "myFocusjk",
                      farmlink::test::StubReply::json(QJsonObject{{"message", "ok"}, {"tag", offer}}));
    for (auto _ : state) {
        ui::View root(ui::Rect(0, 0, 375, 667));
        auto ask = std::make_shared<QuestionViewController>();
        ask->view()->setFrame(root.bounds());
        root.addSubview(ask->view());
        showWhen(&root, [&] { return ask->flagArray().size() == size_t(kOptions) && ask->questionCell(); });
        state.PauseTiming();
        ask.reset();
        dropDeleted();
        state.ResumeTiming();
    }
    state.counters["options"] = kOptions;
}
BENCHMARK(BM_AskScreenOpens)->Unit(benchmark::kMillisecond);

// ---- a list reply of a million rows ({"id":"N"} each, about 16 MB) ---------------------

// From the request to the reply handed to the screen: what the main thread spends on it.
void BM_MillionRowReplyRead(benchmark::State& state)
{
    server().setReply("Zhuanti", "getfriendlistjk", farmlink::test::hugeListReply("result", 1000000));
    auto manager = pf::HTTPSessionManager::manager();
    qsizetype rows = 0;
    for (auto _ : state) {
        bool done = false;
        manager->POST(
            pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("getfriendlistjk")), {},
            [&](const QJsonValue& reply) {
                rows = reply.toObject().value(QLatin1String("result")).toArray().size();
                done = true;
            },
            [&](const pf::HTTPError&) { done = true; });
        pf::runMainQueueUntil([&] { return done; }, 120000);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_MillionRowReplyRead)->Unit(benchmark::kMillisecond)->Iterations(3);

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
