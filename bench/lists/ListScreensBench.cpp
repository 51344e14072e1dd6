// List screens with 10,000 rows, as a person meets them: each screen opened in a
// window on a navigation stack, its requests answered over loopback by the fake
// server, the reply read, the rows shown and the window drawn. "Opens" runs time the
// screen from its push to its first page drawn; "Pages" runs a later page of 10,000
// rows onto the 10,000 shown, from the footer's load to the list drawn; "Scrolls" runs
// one scroll step of a screen's height (back to the top past the end), drawn.
//   build/bench/lists/bench_lists
#include "bench/support/Reporters.h"
#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "common/AccountModel.h"
#include "common/Initials.h"
#include "common/PelmarChooseCityController.h"
#include "features/chat/FollowLists.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/companies/ChanPinCells.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/ChanPinViewController.h"
#include "features/companies/CompanyFollowScreens.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/companies/XiangQingTableController.h"
#include "features/mine/TaDeLists.h"
#include "features/news/ArticleCells.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunSearchResultViewController.h"
#include "features/questions/CoverView.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/NoticeTableController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/ShowPictureViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ChooseCropsTableController.h"
#include "features/tools/WatchListPages.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/support/FakeApiServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <type_traits>

namespace {

using farmlink::test::StubReply;

constexpr int kRows = 10000;

farmlink::test::FakeApiServer& server()
{
    static farmlink::test::FakeApiServer* s = [] {
        auto* started = new farmlink::test::FakeApiServer;
        started->start();
        pf::Config::shared().setHost(pf::Config::kMainApi, started->baseUrl());
        pf::Config::shared().setHost(pf::Config::kPrice, started->baseUrl());
        return started;
    }();
    return *s;
}

void signIn()
{
    auto account = AccountModel::sharedAccountModel();
    account->setUid("10000001");
    account->setName("演示农户");
    account->setToken("bench-token");
    account->setYun_token("yun-token");
    account->store();
}

std::shared_ptr<ChatViewsKit> kit()
{
    static std::shared_ptr<ChatViewsKit> k = [] {
        auto engine = std::make_shared<FakeChatEngine>();
        engine->me = "10000001";
        auto made = ChatViewsKit::create(engine);
        ChatViewsKit::setShared(made);
        return made;
    }();
    return k;
}

// One key window for every run; each screen goes on a new stack at its root.
ui::Window* window()
{
    static ui::Window* w = [] {
        ui::Animation::setInstant(true);
        auto* made = new ui::Window();
        made->makeKeyAndVisible();
        return made;
    }();
    return w;
}

void draw()
{
    window()->layoutIfNeeded();
    QImage image(static_cast<QWidget*>(window())->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    window()->render(&painter);
    benchmark::DoNotOptimize(image.bits());
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        pf::drainMainQueue(1000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Waits on the main queue (replies included) until `done`, then draws the window.
void showWhen(const std::function<bool()>& done)
{
    if (!pf::runMainQueueUntil(done, 60000))
        qFatal("a list screen did not show its rows");
    draw();
}

template <class T> std::shared_ptr<T> push(std::shared_ptr<T> screen)
{
    window()->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    return screen;
}

void takeDown()
{
    window()->setRootViewController(nullptr);
    settle();
}

// Rows numbered from `from`: what `row(i)` makes of each.
QJsonArray rows(int from, const std::function<QJsonObject(int)>& row)
{
    QJsonArray out;
    for (int i = from; i < from + kRows; ++i)
        out.append(row(i));
    return out;
}

// A screen's first page and the page after it, queued for each run.
struct TwoPages {
    QString module, action;
    StubReply first, second;
    void queue() const
    {
        server().queueReply(module, action, first);
        server().queueReply(module, action, second);
    }
};

// One screen's height further down a table each run, back at the top past its end.
void scrollRuns(benchmark::State& state, ui::ScrollView* list)
{
    list->layoutIfNeeded();
    int steps = 0;
    for (auto _ : state) {
        ui::Point next(0, list->contentOffset().y + list->height());
        if (next.y > list->maximumContentOffset().y)
            next = list->minimumContentOffset();
        list->setContentOffset(next);
        draw();
        ++steps;
    }
    state.counters["height"] = list->contentSize().height;
}

// Runs `open` (timed when `timeOpen`), then, unless `timeOpen`, the next page timed:
// from `more` (the footer's load) until the rows are shown and drawn.
// A screen whose one reply holds all its rows: each run opens it (timed until its rows
// are drawn), or, `scrolled`, it opens once and each run scrolls it.
template <class Open, class Shown> void oneReply(benchmark::State& state, bool scrolled, Open open, Shown shown)
{
    if (scrolled) {
        auto screen = open();
        showWhen([&] { return shown(screen) == size_t(kRows); });
        scrollRuns(state, screen->tableView());
        screen.reset();
        takeDown();
        return;
    }
    for (auto _ : state) {
        auto screen = open();
        showWhen([&] { return shown(screen) == size_t(kRows); });
        state.PauseTiming();
        screen.reset();
        takeDown();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

// Arg 0: the first page opens; 1: a later page, asked at the end of the first; 2: the
// first page's rows scrolled.
template <class Open, class Shown>
void openAndPage(benchmark::State& state, const TwoPages& pages, Open open, Shown shown)
{
    const bool timeOpen = state.range(0) == 0;
    if (state.range(0) == 2) {
        pages.queue();
        auto screen = open();
        showWhen([&] { return shown(screen) >= kRows; });
        scrollRuns(state, screen->tableView());
        screen.reset();
        takeDown();
        server().clearReplies();
        return;
    }
    for (auto _ : state) {
        pages.queue();
        if (!timeOpen)
            state.PauseTiming();
        auto screen = open();
        showWhen([&] { return shown(screen) >= kRows; });
        if (!timeOpen) {
            // At the end of the rows, where a person asks for more.
            ui::ScrollView* list = screen->tableView();
            list->layoutIfNeeded();
            list->setContentOffset(list->maximumContentOffset());
            draw();
            state.ResumeTiming();
            screen->loadMoreData();
            showWhen([&] { return shown(screen) >= 2 * kRows; });
        }
        state.PauseTiming();
        screen.reset();
        takeDown();
        state.ResumeTiming();
    }
    state.counters["rows"] = timeOpen ? kRows : 2 * kRows;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A zero-interval timer runs once per turn of the event loop: the longest gap between
// two of its runs is the longest block. The main thread's own processor time over the
// same gaps says what the block would be on a quiet machine.
class LongestBlock {
public:
    LongestBlock()
    {
        tick_.setInterval(0);
        QObject::connect(&tick_, &QTimer::timeout, [this] { lap(); });
    }
    void start()
    {
        longest_ = longestCpu_ = 0;
        clock_.start();
        cpuAt_ = threadCpuMs();
        tick_.start();
    }
    // The longest gap in wall time and the longest in the thread's processor time.
    std::pair<double, double> stop()
    {
        lap();
        tick_.stop();
        return {longest_, longestCpu_};
    }

private:
    void lap()
    {
        const double cpu = threadCpuMs();
        longest_ = std::max(longest_, double(clock_.nsecsElapsed()) / 1e6);
        longestCpu_ = std::max(longestCpu_, cpu - cpuAt_);
        clock_.restart();
        cpuAt_ = cpu;
    }
    QTimer tick_;
    QElapsedTimer clock_;
    double cpuAt_ = 0;
    double longest_ = 0, longestCpu_ = 0;
};

bool requestsQuiet() { return pf::HTTPSessionManager::runningTaskTotal() == 0; }

struct BlockCounters {
    double sum = 0, worst = 0, cpuSum = 0, cpuWorst = 0;
    int runs = 0;
    void add(std::pair<double, double> block)
    {
        sum += block.first;
        worst = std::max(worst, block.first);
        cpuSum += block.second;
        cpuWorst = std::max(cpuWorst, block.second);
        ++runs;
    }
    void report(benchmark::State& state) const
    {
        state.counters["block_ms"] = runs ? sum / runs : 0;
        state.counters["worst_block_ms"] = worst;
        state.counters["block_cpu_ms"] = runs ? cpuSum / runs : 0;
        state.counters["worst_block_cpu_ms"] = cpuWorst;
    }
};

// Pieces of work a benchmark runs as one turn each (a late answer and what it sets off):
// the longest of them and their mean, in wall time and in the main thread's own
// processor time (what they would be on a quiet machine).
struct TimedBlocks {
    BlockCounters blocks;
    template <class F> void timed(F&& work)
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuAt = threadCpuMs();
        work();
        const double cpu = threadCpuMs() - cpuAt;
        blocks.add({double(timer.nsecsElapsed()) / 1e6, cpu});
    }
    void report(benchmark::State& state, const std::string& what) const
    {
        const int runs = blocks.runs;
        state.counters[what + "_block_ms"] = blocks.worst;
        state.counters[what + "_mean_ms"] = runs ? blocks.sum / runs : 0;
        state.counters[what + "_block_cpu_ms"] = blocks.cpuWorst;
        state.counters[what + "_mean_cpu_ms"] = runs ? blocks.cpuSum / runs : 0;
    }
};

// ---- the friend list: 10,000 friends by initial letter ---------------------------------

QJsonObject friendRow(int i)
{
    static const char* surnames[] = {"张", "王", "李", "赵", "曾", "单", "Anna ", "bob ", "8号", "欧阳", "诸葛", "区"};
    return QJsonObject{{"id", QString::number(20000000 + i)},
                       {"username", QString::fromUtf8(surnames[i % 12]) + QStringLiteral("农户%1").arg(i)},
                       {"mobile", "13800000001"},
                       {"portrait", ""},
                       {"status", 1}};
}

// Arg 0: opened; 1: then reloaded as its notification asks (the rows there already);
// 2: its rows scrolled.
void BM_FriendList(benchmark::State& state)
{
    server().setReply("Zhuanti", "getfriendlistjk",
                      StubReply::json(QJsonObject{{"message", "ok"}, {"result", rows(0, friendRow)}}));
    if (state.range(0) == 2) {
        auto friends = push(std::make_shared<HaoYouTableController>(kit()));
        showWhen([&] { return friends->dataSoure().size() == kRows; });
        scrollRuns(state, friends->tableView());
        friends.reset();
        takeDown();
        return;
    }
    for (auto _ : state) {
        if (state.range(0))
            state.PauseTiming();
        auto friends = push(std::make_shared<HaoYouTableController>(kit()));
        showWhen([&] { return friends->dataSoure().size() == kRows; });
        if (state.range(0)) {
            state.ResumeTiming();
            const auto before = friends->groupArray();
            pf::NotificationCenter::defaultCenter().postNotificationName(HaoYouTableController::kRefreshNotification);
            showWhen([&] { return friends->groupArray() != before; });
        }
        state.PauseTiming();
        friends.reset();
        takeDown();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_FriendList)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The friend list's reply of 12,000 rows (kept to its first 10,000), opened with the
// names known to the chats: push to first page drawn, and the longest the main thread
// was held meanwhile (the reply read and cut included).
void BM_FriendListOpenLongestBlock(benchmark::State& state)
{
    QJsonArray result;
    for (int i = 0; i < 12000; ++i)
        result.append(friendRow(i));
    server().setReply("Zhuanti", "getfriendlistjk",
                      StubReply::json(QJsonObject{{"message", "ok"}, {"result", result}}));
    LongestBlock block;
    BlockCounters blocks;
    for (auto _ : state) {
        block.start();
        auto friends = push(std::make_shared<HaoYouTableController>(kit()));
        showWhen([&] { return friends->dataSoure().size() == kRows && requestsQuiet(); });
        settle();
        blocks.add(block.stop());
        state.PauseTiming();
        friends.reset();
        takeDown();
        state.ResumeTiming();
    }
    blocks.report(state);
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_FriendListOpenLongestBlock)->Unit(benchmark::kMillisecond);

// The chat tab's first friend list of a process, 10,000 friends: the conversation list
// (the chats' name source, 30 conversations with friends) loaded beside it; from the tap
// on "好友" until the friends are shown and handed over to the chats, and the
// conversation list has taken their names. A new kit each run: none of the names known.
void BM_ChatTabFirstFriendList(benchmark::State& state)
{
    server().setReply("Zhuanti", "getfriendlistjk",
                      StubReply::json(QJsonObject{{"message", "ok"}, {"result", rows(0, friendRow)}}));
    LongestBlock block;
    BlockCounters blocks;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_shared<FakeChatEngine>();
        engine->me = "10000001";
        for (int i = 0; i < 30; ++i) {
            auto c = std::make_shared<ZVConversation>();
            c->conversationType = 1;
            c->targetId = QString::number(20000000 + i * 7);
            c->sentTime = 1797033600000 - i;
            c->objectName = ZVTextMessage::getObjectName();
            c->lastestMessage = ZVTextMessage::messageWithContent(QStringLiteral("明天去看地"));
            engine->list << c;
        }
        auto chats = ChatViewsKit::create(engine);
        auto tab = push(std::make_shared<LiaoTianViewController>(chats));
        tab->view();
        settle();
        engine->connectSuccess("10000001");
        if (!pf::runMainQueueUntil(
                [&] {
                    auto list = tab->conversationPage()->chatList();
                    return list && list->dataSoure().size() == kRows;
                },
                60000))
            qFatal("the conversation list did not load the friends");
        settle();
        draw();
        auto friends = tab->friendsPage();
        if (!friends->dataSoure().isEmpty())
            qFatal("the friend list loaded before its tap");
        state.ResumeTiming();
        block.start();
        tab->tabs()->selectPage(1);
        showWhen([&] { return friends->dataSoure().size() == kRows && requestsQuiet(); });
        settle();
        blocks.add(block.stop());
        state.PauseTiming();
        friends.reset();
        tab.reset();
        takeDown();
        state.ResumeTiming();
    }
    blocks.report(state);
    state.counters["friends"] = kRows;
}
BENCHMARK(BM_ChatTabFirstFriendList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The member picker of a new discussion over `arg` friends: pushed, then each name the
// app gives answered on its own (a late answer each), until the rows shown are named.
// The longest the main thread was held, the push and each answer included.
struct HeldNames : ChatViewsKitUserInfoSource {
    std::vector<std::pair<QString, std::function<void(std::shared_ptr<ZVUserInfo>)>>> waiting;
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        waiting.emplace_back(id, std::move(done));
    }
};

void BM_MemberPicker(benchmark::State& state)
{
    const int count = int(state.range(0));
    QStringList candidates;
    for (int i = 0; i < count; ++i)
        candidates << QString::number(20000000 + i);
    LongestBlock block;
    BlockCounters blocks;
    TimedBlocks nameBlocks;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_shared<FakeChatEngine>();
        engine->me = "10000001";
        auto chats = ChatViewsKit::create(engine);
        auto names = std::make_shared<HeldNames>();
        chats->setUserInfoDataSource(names);
        state.ResumeTiming();
        block.start();
        auto picker = push(std::make_shared<ChatViewsKitMemberPicker>(
            chats, candidates, [](const QStringList&) {}, 0));
        picker->view();
        settle();
        draw();
        while (!names->waiting.empty()) {
            auto [id, done] = std::move(names->waiting.back());
            names->waiting.pop_back();
            nameBlocks.timed([&] {
                done(std::make_shared<ZVUserInfo>(id, QStringLiteral("农户") + id, QString()));
                settle();
            });
        }
        draw();
        blocks.add(block.stop());
        state.PauseTiming();
        picker.reset();
        takeDown();
        state.ResumeTiming();
    }
    blocks.report(state);
    nameBlocks.report(state, "name");
    state.counters["candidates"] = count;
}
BENCHMARK(BM_MemberPicker)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The chat tab's conversation list of `arg` private chats, none of them named yet: each
// name the app gives for the rows on the screen answered on its own (a late answer
// each). "name_block_ms" is the longest one answer held the main thread, the rows it
// names redrawn included: the list's rows are not read again for a name, so it does not
// grow with the conversations.
void BM_ConversationListLateNames(benchmark::State& state)
{
    const int count = int(state.range(0));
    TimedBlocks nameBlocks;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_shared<FakeChatEngine>();
        engine->me = "10000001";
        for (int i = 0; i < count; ++i) {
            auto c = std::make_shared<ZVConversation>();
            c->conversationType = 1;
            c->targetId = QString::number(20000000 + i);
            c->sentTime = 1797033600000 - i;
            c->objectName = ZVTextMessage::getObjectName();
            c->lastestMessage = ZVTextMessage::messageWithContent(QStringLiteral("明天去看地"));
            engine->list << c;
        }
        auto chats = ChatViewsKit::create(engine);
        auto names = std::make_shared<HeldNames>();
        chats->setUserInfoDataSource(names);
        auto list = push(std::make_shared<ChatViewsKitConversationList>(chats));
        list->view();
        settle();
        draw();
        state.ResumeTiming();
        QSet<QString> named;
        while (!names->waiting.empty()) {
            auto [id, done] = std::move(names->waiting.front());
            names->waiting.erase(names->waiting.begin());
            if (named.contains(id))
                continue;  // asked again before its answer: that answer names nobody new
            named.insert(id);
            nameBlocks.timed([&] {
                done(std::make_shared<ZVUserInfo>(id, QStringLiteral("农户") + id, QString()));
                settle();
            });
        }
        draw();
        state.PauseTiming();
        list.reset();
        takeDown();
        state.ResumeTiming();
    }
    nameBlocks.report(state, "name");
    state.counters["conversations"] = count;
}
BENCHMARK(BM_ConversationListLateNames)->Arg(100)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- a user's fans ("我的粉丝"), as a company's mine tab shows them -----------------------

QJsonObject fanRow(int i)
{
    return QJsonObject{{"uid", QString::number(30000000 + i)},
                       {"uname", QStringLiteral("关注者%1").arg(i)},
                       {"uimage", ""},
                       {"ctime", QString::number(1797000000 - i)},
                       {"isfocus", i % 2 == 0},
                       {"ismyfans", true}};
}

TwoPages fanPages()
{
    auto page = [](int from, const QString& next) {
        return StubReply::json(QJsonObject{{"myfocusper", rows(from, fanRow)}, {"time", next}, {"hasmore", true}});
    };
    return {"Public", "myFollowerjk", page(0, "1796990000"), page(kRows, "1796980000")};
}

void BM_FansList(benchmark::State& state)
{
    openAndPage(
        state, fanPages(), [] { return push(std::make_shared<FansTableController>(kit())); },
        [](const auto& s) { return int(s->dataArray().size()); });
}
BENCHMARK(BM_FansList)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- the companies a user follows ("关注的企业") and the company search behind it ------------

void BM_FollowedCompanies(benchmark::State& state)
{
    server().setReply("Zhuanti", "companyFriendjk",
                      StubReply::json(QJsonObject{{"result", rows(0, [](int i) {
                                                       return QJsonObject{
                                                           {"id", QString::number(8000 + i)},
                                                           {"title", QStringLiteral("丰收种业%1").arg(i)},
                                                           {"image", ""}};
                                                   })}}));
    oneReply(
        state, state.range(0) == 1, [] { return push(std::make_shared<GuanZhuQiYeViewController>(kit())); },
        [](const auto& s) { return s->dataArray().size(); });
}
BENCHMARK(BM_FollowedCompanies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: a search answered; 1: its rows scrolled.
void BM_CompanySearch(benchmark::State& state)
{
    server().setReply("Zhuanti", "searchCompanyjk",
                      StubReply::json(QJsonObject{{"listinfo", rows(0, [](int i) {
                                                       return QJsonObject{
                                                           {"uid", QString::number(8000 + i)},
                                                           {"uname", QStringLiteral("丰收种业%1").arg(i)},
                                                           {"uimage", ""}};
                                                   })}}));
    oneReply(
        state, state.range(0) == 1,
        [] {
            auto search = push(std::make_shared<TianJiaQiYeViewController>(kit()));
            search->view();
            search->searchBar()->setText(QStringLiteral("丰收"));
            search->searchBarTextDidChange(search->searchBar(), QStringLiteral("丰收"));
            return search;
        },
        [](const auto& s) { return s->qiYeArray().size(); });
}
BENCHMARK(BM_CompanySearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the search screen's result pages -------------------------------------------------

ui::SearchBar* searchBar()
{
    static ui::SearchBar* bar = [] {
        auto* made = new ui::SearchBar();
        made->setText(QStringLiteral("小麦"));
        return made;
    }();
    return bar;
}

void confirmSearch()
{
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("UIRefreshControllerData"), QVariant(),
        {{QStringLiteral("key"), QVariant::fromValue(static_cast<QObject*>(searchBar()))}});
}

QJsonObject questionRow(int i)
{
    static const QStringList titles = {
        QStringLiteral("小麦叶片上出现黄色条纹状的小疱，是不是得了条锈病？该用什么药？"),
        QStringLiteral("水稻分蘖期叶尖发黄干枯，施了尿素也不见好转，是什么原因？"),
        QStringLiteral("玉米螟现在打药还来得及吗？"),
    };
    return QJsonObject{{"created", QString::number(1797033600 - i * 600)},
                       {"qid", QString::number(5000 + i)},
                       {"image", ""},
                       {"question_title", titles[i % titles.size()] + QString::number(i)},
                       {"answer_number", QString::number(i % 13)},
                       {"topic_id", QString::number(100 + i % 30)},
                       {"topic_name", QStringLiteral("小麦")},
                       {"topic_type", "tag"}};
}

QJsonObject articleRow(int i)
{
    return QJsonObject{{"nid", QString::number(7000 + i)},
                       {"title", QStringLiteral("小麦条锈病的防治要点 %1").arg(i)},
                       {"image", ""},
                       {"from", QStringLiteral("农技站")},
                       {"created", QString::number(1797033600 - i * 600)}};
}

TwoPages searchPages(const char* action, const std::function<QJsonObject(int)>& row)
{
    const QJsonObject topic{{"tid", "100"}, {"name", QStringLiteral("小麦")}, {"isfocus", false}};
    auto page = [&](int from, const QString& next) {
        return StubReply::json(
            QJsonObject{{"list", rows(from, row)}, {"topic", topic}, {"time", next}, {"hasmore", true}});
    };
    return {"Zhuanti", action, page(0, "1796990000"), page(kRows, "1796980000")};
}

template <class Page> void searchRun(benchmark::State& state, const TwoPages& pages)
{
    openAndPage(
        state, pages,
        [] {
            auto page = push(std::make_shared<Page>());
            page->view();
            confirmSearch();
            return page;
        },
        [](const auto& s) { return int(s->listArray().size()); });
}

void BM_QuestionSearch(benchmark::State& state)
{
    searchRun<WenDaSearchResultViewController>(state, searchPages("searchQuestionjk", questionRow));
}
BENCHMARK(BM_QuestionSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_NewsSearch(benchmark::State& state)
{
    searchRun<ZiXunSearchResultViewController>(state, searchPages("searchNewsjk", articleRow));
}
BENCHMARK(BM_NewsSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- answers and deeds: rows of free text, each as high as its text -------------------------

QString answerText(int i)
{
    static const QStringList texts = {
        QStringLiteral("条锈病要早防早治，发病初期每亩用15%三唑酮可湿性粉剂60克对水喷雾，隔七到十天再喷一次。"),
        QStringLiteral("先看看是不是缺氮，叶尖发黄干枯多半是根系出了问题，建议控水晒田几天再追肥。"),
        QStringLiteral("来得及。"),
    };
    return texts[i % texts.size()] + QString::number(i);
}

QJsonObject deedRow(int i)
{
    return QJsonObject{{"qid", QString::number(5000 + i)},
                       {"created", QString::number(1797033600 - i * 600)},
                       {"focususer", QStringLiteral("玉米种植户老李")},
                       {"isquestion", i % 2 == 0},
                       {"question_title", QStringLiteral("小麦叶片发黄怎么办？%1").arg(i)},
                       {"answer", answerText(i)},
                       {"votecount", "3"},
                       {"replaycount", "1"}};
}

// The questions the user follows, what happened to them ("动态").
void BM_Deeds(benchmark::State& state)
{
    auto page = [](int from, const QString& next) {
        return StubReply::json(
            QJsonObject{{"myDynamic", rows(from, deedRow)}, {"leastTimestamp", next}, {"hasmore", true}});
    };
    openAndPage(
        state, TwoPages{"Question", "questionTrendsjk", page(0, "1796990000"), page(kRows, "1796980000")},
        [] { return push(std::make_shared<DongTaiTableController>()); },
        [](const auto& s) { return int(s->dataArray().size()); });
}
BENCHMARK(BM_Deeds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

QJsonObject hisAnswerRow(int i)
{
    return QJsonObject{{"qid", QString::number(5000 + i)},
                       {"qtitle", QStringLiteral("小麦叶片发黄怎么办？%1").arg(i)},
                       {"answer", answerText(i)},
                       {"answer_time", QString::number(1797033600 - i * 600)}};
}

// Another user's answers ("Ta的回答").
void BM_HisAnswers(benchmark::State& state)
{
    auto page = [](int from, const QString& next) {
        return StubReply::json(QJsonObject{{"list", rows(from, hisAnswerRow)}, {"time", next}, {"hasmore", true}});
    };
    openAndPage(
        state, TwoPages{"Profile", "answerjk", page(0, "1796990000"), page(kRows, "1796980000")},
        [] {
            auto answers = std::make_shared<TaDeHuiDaTableController>();
            answers->setID("10000002");
            answers->setUid("10000001");
            return push(answers);
        },
        [](const auto& s) { return int(s->dataArray().size()); });
}
BENCHMARK(BM_HisAnswers)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// An answer's replies ("评论"), all in one reply. Arg 0: opened; 1: scrolled.
void BM_AnswerReplies(benchmark::State& state)
{
    QJsonArray replies;
    for (int i = 0; i < kRows; ++i)
        replies.append(QJsonObject{{"userid", QString::number(10000002 + i)},
                                   {"username", QStringLiteral("农户%1").arg(i)},
                                   {"replaytime", QString::number(1797033600 - i * 600)},
                                   {"replay", answerText(i)}});
    server().setReply("Question", "replyListjk", StubReply::json(QJsonObject{{"replay", replies}}));
    auto open = [] {
        auto screen = std::make_shared<PingLunViewController>();
        screen->setQuestion_id("5000");
        screen->setAnswer_id("9000");
        return push(screen);
    };
    oneReply(state, state.range(0) == 1, open, [](const auto& s) { return s->replayArray().size(); });
}
BENCHMARK(BM_AnswerReplies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Question 5000 with 10,000 answers, all in its one reply.
void setQuestionDetailReply()
{
    QJsonArray answers;
    for (int i = 0; i < kRows; ++i)
        answers.append(QJsonObject{{"answer_id", QString::number(9000 + i)},
                                   {"answerer_id", QString::number(10000002 + i)},
                                   {"answerer_name", QStringLiteral("农户%1").arg(i)},
                                   {"vote_count", QString::number(i % 9)},
                                   {"answer_content", answerText(i)},
                                   {"answer_time", QString::number(1797033600 - i * 600)},
                                   {"replay_count", "1"}});
    const QJsonObject meta{{"question_id", "5000"},
                           {"question_title", QStringLiteral("小麦叶片发黄怎么办？")},
                           {"question_content", QStringLiteral("叶尖先黄，慢慢往下走。")},
                           {"created", "1797033600"},
                           {"answer_count", QString::number(kRows)}};
    server().setReply("Question", "questiondetailjk",
                      StubReply::json(QJsonObject{{"meta", meta}, {"answer", answers}}));
}

// A question and its answers ("N个评论"), all in one reply. Arg 0: opened; 1: scrolled.
void BM_QuestionDetail(benchmark::State& state)
{
    setQuestionDetailReply();
    auto open = [] {
        auto screen = std::make_shared<WenDaXiangQingViewController>();
        screen->setQuestion_id("5000");
        return push(screen);
    };
    oneReply(state, state.range(0) == 1, open, [](const auto& s) { return s->answerArray().size(); });
}
BENCHMARK(BM_QuestionDetail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The comment rows an article shows, its body's page (the stand-in view) loaded once its
// reply is in: the comments show with the body.
int articleCommentsShown(WenZhangXiangqingController* article)
{
    ui::TableView* table = article->tableView();
    if (!table || !article->metaM())
        return 0;
    if (auto* body = dynamic_cast<MetaCell*>(table->cellForRowAtIndexPath({0, 0})))
        if (auto* page = dynamic_cast<ui::FakeWebView*>(body->webView()); page && page->isLoading())
            page->finishLoad();
    return table->numberOfRowsInSection(WenZhangXiangqingController::Comments);
}

// An article and its comments, all in one reply; its body in the stand-in web view (the
// engine's own cost is the article bench's). Arg 0: opened; 1: scrolled.
void BM_ArticleComments(benchmark::State& state)
{
    QJsonArray comments;
    for (int i = 0; i < kRows; ++i)
        comments.append(QJsonObject{{"comment_id", QString::number(i + 1)},
                                    {"uid", QString::number(10000002 + i)},
                                    {"uname", QStringLiteral("农户%1").arg(i)},
                                    {"content", answerText(i)},
                                    {"ctime", QString::number(1797033600 - i * 600)}});
    const QJsonObject meta{{"news_id", "2060"},
                           {"news_title", QStringLiteral("小麦春季田间管理要点")},
                           {"created", "1797033600"},
                           {"from", QStringLiteral("农民日报")},
                           {"news_content", QStringLiteral("<p>正文</p>")},
                           {"vote_number", "12"},
                           {"hits", "345"}};
    server().setReply(
        "News", "newsdetailjk",
        StubReply::json(QJsonObject{
            {"message", "ok"}, {"meta", meta}, {"comment", comments}, {"votes", QJsonArray()}, {"tag", QJsonArray()}}));
    auto open = [] {
        auto screen = std::make_shared<WenZhangXiangqingController>();
        screen->setID("2060");
        return push(screen);
    };
    oneReply(state, state.range(0) == 1, open, [](const auto& s) { return size_t(articleCommentsShown(s.get())); });
}
BENCHMARK(BM_ArticleComments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- pages whose replies pass the bound: 12,000 rows read, 10,000 kept ---------------------
// Timed from the push until every request of the first page is answered and drawn (or,
// arg 1, from the footer's load until the next 10,000 rows are drawn). "block_ms" is the
// longest the main thread went without a turn of its event loop meanwhile (reply reading,
// cutting and parsing included): what a person's tap would wait.

constexpr int kReplyRows = 12000;

// Rows numbered from `from`, `count` of them.
QJsonArray rowsOf(int from, int count, const std::function<QJsonObject(int)>& row)
{
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(row(i));
    return out;
}

// Arg 0: `open` timed until `shown` reaches the bound and the requests are quiet; arg 1:
// then the footer's next page of 10,000 timed until `shown` holds both.
template <class Open, class Shown, class More>
void boundRuns(benchmark::State& state, const std::function<void()>& queue, Open open, Shown shown, More more)
{
    const bool timeOpen = state.range(0) == 0;
    constexpr int kKept = pf::HTTPSessionManager::kMaxArrayElements;
    LongestBlock block;
    BlockCounters blocks;
    for (auto _ : state) {
        queue();
        if (!timeOpen)
            state.PauseTiming();
        block.start();
        auto screen = open();
        showWhen([&] { return shown(screen) >= kKept && requestsQuiet(); });
        if (timeOpen)
            blocks.add(block.stop());
        else if constexpr (std::is_null_pointer_v<More>) {
            qFatal("a screen of one page has no next page");
        } else {
            block.stop();
            ui::ScrollView* list = more(screen);
            list->layoutIfNeeded();
            list->setContentOffset(list->maximumContentOffset());
            draw();
            state.ResumeTiming();
            block.start();
            list->loadMoreFooter()->beginRefreshing();
            showWhen([&] { return shown(screen) >= kKept + kRows && requestsQuiet(); });
            blocks.add(block.stop());
        }
        state.PauseTiming();
        screen.reset();
        takeDown();
        server().clearReplies();
        state.ResumeTiming();
    }
    blocks.report(state);
    state.counters["rows"] = timeOpen ? kKept : kKept + kRows;
}

// Product `n` of a company's product class.
QJsonObject productRow(int n)
{
    return QJsonObject{{"id", QString::number(60000 + n)},
                       {"title", QStringLiteral("玉米种子%1").arg(n)},
                       {"image", ""},
                       {"imageraw", ""},
                       {"detail", QStringLiteral("高产抗倒伏")},
                       {"past", false}};
}

QJsonObject productGroupRow(int i)
{
    QJsonArray products;
    for (int k = 0; k < 2; ++k)
        products.append(productRow(2 * i + k));
    return QJsonObject{{"gid", QString::number(40000 + i)},
                       {"name", QStringLiteral("玉米%1").arg(i)},
                       {"num", "2"},
                       {"ctime", QString::number(1797033600 - i * 600)},
                       {"list", products}};
}

QJsonObject feedArticleRow(int i)
{
    return QJsonObject{{"news_id", QString::number(7000 + i)},
                       {"news_title", QStringLiteral("小麦条锈病的防治要点 %1").arg(i)},
                       {"image", ""},
                       {"from", QStringLiteral("丰收种业")},
                       {"created", QString::number(1797033600 - i * 600)}};
}

QJsonObject feedQuestionRow(int i)
{
    QJsonObject row = questionRow(i);
    row.insert("question_id", QString::number(5000 + i));
    return row;
}

// A feed's reply of `count` rows from `from`, under `key`, paged by the rows' "created".
StubReply feedReply(const char* key, int from, int count, const std::function<QJsonObject(int)>& row)
{
    return StubReply::json(QJsonObject{
        {key, rowsOf(from, count, row)}, {"leastTimestamp", "1"}, {"hasMore", true}, {"time", "1"}, {"hasmore", true}});
}

// The first reply of 12,000 and the next page of 10,000 after its last kept row.
void queueFeed(const char* module, const char* action, const char* key, const std::function<QJsonObject(int)>& row)
{
    server().queueReply(module, action, feedReply(key, 0, kReplyRows, row));
    server().queueReply(module, action, feedReply(key, pf::HTTPSessionManager::kMaxArrayElements, kRows, row));
}

// Company 8001's record ("丰收种业").
void setCompanyRecordReply()
{
    server().setReply(
        "Profile", "companyjk",
        StubReply::json(QJsonObject{{"aa", QJsonObject{{"name", QStringLiteral("丰收种业")}, {"isfocus", false}}}}));
}

// A company's home ("企业主页"): its record, and its products, articles, forum and answers
// lists, each answered with 12,000 rows; arg 1 pages its products.
void BM_CompanyHome(benchmark::State& state)
{
    auto queue = [] {
        setCompanyRecordReply();
        queueFeed("Seeds", "companySeedsListjk", "group", productGroupRow);
        queueFeed("News", "companyNewsjk", "timeline", feedArticleRow);
        queueFeed("Question", "companyQaListjk", "timeline", feedQuestionRow);
        queueFeed("Question", "myReplyjk", "timeline", feedQuestionRow);
    };
    auto products = [](const std::shared_ptr<QiYeZhuYeViewController>& s) {
        return static_cast<ChanPinViewController*>(s->home()->page(0));
    };
    boundRuns(
        state, queue,
        [] {
            auto home = std::make_shared<QiYeZhuYeViewController>(kit());
            home->setCid("8001");
            home->setUid("10000001");
            return push(home);
        },
        [products](const auto& s) {
            if (!s->home())
                return 0;
            const int shownProducts = int(products(s)->groupArr().size());
            if (shownProducts > pf::HTTPSessionManager::kMaxArrayElements)
                return shownProducts;  // a next page of products: the other lists stay as they were
            int least = shownProducts;
            for (int i = 2; i < 4; ++i)
                least = std::min(least, int(static_cast<QuestionFeed*>(s->home()->page(i))->dataArray().size()));
            return least;
        },
        [products](const auto& s) -> ui::ScrollView* { return products(s)->tableView(); });
}
BENCHMARK(BM_CompanyHome)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A company's products ("产品") on their own; arg 1 pages them.
void BM_CompanyProducts(benchmark::State& state)
{
    boundRuns(
        state, [] { queueFeed("Seeds", "companySeedsListjk", "group", productGroupRow); },
        [] {
            auto products = std::make_shared<ChanPinViewController>();
            products->setCid("8001");
            return push(products);
        },
        [](const auto& s) { return int(s->groupArr().size()); },
        [](const auto& s) -> ui::ScrollView* { return s->tableView(); });
}
BENCHMARK(BM_CompanyProducts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

QJsonObject detailRow(int i)
{
    return QJsonObject{{"title", QStringLiteral("特征特性%1").arg(i)}, {"content", answerText(i)}};
}

// Product 60001's header record ("郑单958").
void setProductTopReply()
{
    server().setReply(
        "Seeds", "seedTopjk",
        StubReply::json(QJsonObject{
            {"product", QJsonObject{{"product_titlebar_title", QStringLiteral("郑单958")}, {"isFocus", false}}}}));
}

void queueDetails()
{
    server().queueReply("Seeds", "seedDetailjk",
                        StubReply::json(QJsonObject{{"list", rowsOf(0, kReplyRows, detailRow)}}));
}

// A product's home ("产品主页"): its header, its details and its questions, 12,000 rows each.
void BM_ProductHome(benchmark::State& state)
{
    auto queue = [] {
        setProductTopReply();
        queueDetails();
        queueFeed("Seeds", "seedQuestionjk", "timeline", feedQuestionRow);
    };
    boundRuns(
        state, queue,
        [] {
            auto home = std::make_shared<ChanPinHomeViewController>();
            home->setID("60001");
            return push(home);
        },
        [](const auto& s) {
            if (!s->home())
                return 0;
            return std::min(int(static_cast<XiangQingTableController*>(s->home()->page(0))->dataArray().size()),
                            int(static_cast<QuestionFeed*>(s->home()->page(3))->dataArray().size()));
        },
        nullptr);
}
BENCHMARK(BM_ProductHome)->Arg(0)->Unit(benchmark::kMillisecond);

// A product's details ("详情") on their own, one reply of 12,000 rows.
void BM_ProductDetails(benchmark::State& state)
{
    boundRuns(
        state, queueDetails,
        [] {
            auto details = std::make_shared<XiangQingTableController>();
            details->setID("60001");
            return push(details);
        },
        [](const auto& s) { return int(s->dataArray().size()); }, nullptr);
}
BENCHMARK(BM_ProductDetails)->Arg(0)->Unit(benchmark::kMillisecond);

// The user's own answers ("我的回答"); arg 1 pages them.
void BM_MyAnswers(benchmark::State& state)
{
    auto page = [](int from, int count) {
        return StubReply::json(
            QJsonObject{{"list", rowsOf(from, count, hisAnswerRow)}, {"time", "1796990000"}, {"hasmore", true}});
    };
    boundRuns(
        state,
        [&] {
            server().queueReply("Profile", "answerjk", page(0, kReplyRows));
            server().queueReply("Profile", "answerjk", page(pf::HTTPSessionManager::kMaxArrayElements, kRows));
        },
        [] {
            auto answers = std::make_shared<TaDeHuiDaTableController>();
            answers->setID("10000001");
            answers->setUid("10000001");
            return push(answers);
        },
        [](const auto& s) { return int(s->dataArray().size()); },
        [](const auto& s) -> ui::ScrollView* { return s->tableView(); });
}
BENCHMARK(BM_MyAnswers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An article with 12,000 comments in its one reply.
void BM_ArticleCommentsPastBound(benchmark::State& state)
{
    auto queue = [] {
        QJsonArray comments;
        for (int i = 0; i < kReplyRows; ++i)
            comments.append(QJsonObject{{"comment_id", QString::number(i + 1)},
                                        {"uid", QString::number(10000002 + i)},
                                        {"uname", QStringLiteral("农户%1").arg(i)},
                                        {"content", answerText(i)},
                                        {"ctime", QString::number(1797033600 - i * 600)}});
        const QJsonObject meta{{"news_id", "2060"},
                               {"news_title", QStringLiteral("小麦春季田间管理要点")},
                               {"created", "1797033600"},
                               {"from", QStringLiteral("农民日报")},
                               {"news_content", QStringLiteral("<p>正文</p>")},
                               {"comment_number", QString::number(kReplyRows)},
                               {"hits", "345"}};
        server().queueReply("News", "newsdetailjk",
                            StubReply::json(QJsonObject{{"message", "ok"},
                                                        {"meta", meta},
                                                        {"comment", comments},
                                                        {"votes", QJsonArray()},
                                                        {"tag", QJsonArray()}}));
    };
    boundRuns(
        state, queue,
        [] {
            auto screen = std::make_shared<WenZhangXiangqingController>();
            screen->setID("2060");
            return push(screen);
        },
        [](const auto& s) { return articleCommentsShown(s.get()); }, nullptr);
}
BENCHMARK(BM_ArticleCommentsPastBound)->Arg(0)->Unit(benchmark::kMillisecond);

// ---- the ask screen's crop-class chooser ("更多>"): 10,000 classes, each class's crops asked
// for on their own. Each run scrolls the classes one screen while their lists come in.
void BM_CropClassesScrollWhileListsArrive(benchmark::State& state)
{
    server().setReply(
        "Question", "tagClassifyjk",
        StubReply::json(QJsonObject{
            {"topic", rows(0, [](int i) {
                 return QJsonObject{{"nclid", QString::number(i)}, {"nclname", QStringLiteral("蔬菜%1").arg(i)}};
             })}}));
    server().setReply("Question", "tagListjk",
                      StubReply::json(QJsonObject{
                          {"topic", QJsonArray{QJsonObject{{"ncrid", "1"}, {"name", QStringLiteral("白菜")}},
                                               QJsonObject{{"ncrid", "2"}, {"name", QStringLiteral("萝卜")}}}}}));
    auto chooser = push(std::make_shared<CoverViewController>());
    showWhen([&] { return chooser->sectionTitleArray().size() == size_t(kRows); });
    ui::ScrollView* list = chooser->tableView();
    for (auto _ : state) {
        QCoreApplication::processEvents();  // the lists that came in since
        ui::Point next(0, list->contentOffset().y + list->height());
        if (next.y > list->maximumContentOffset().y)
            next = list->minimumContentOffset();
        list->setContentOffset(next);
        draw();
    }
    state.counters["classes"] = kRows;
    chooser.reset();
    takeDown();
    pf::HTTPSessionManager::manager()->cancelAllOperations();
}
BENCHMARK(BM_CropClassesScrollWhileListsArrive)->Unit(benchmark::kMillisecond);

// ---- the picture browser of a question of 10,000 pictures, opened on its first ------------

void BM_PictureBrowserOpens(benchmark::State& state)
{
    QStringList photos;
    for (int i = 0; i < kRows; ++i)
        photos << QStringLiteral("http://127.0.0.1:1/p%1.png").arg(i);  // nothing answers there
    for (auto _ : state) {
        auto browser = std::make_shared<ShowPictureViewController>();
        browser->setPhotos(photos);
        browser->setTags(0);
        push(browser);
        showWhen([&] { return browser->label() && browser->label()->text() == QStringLiteral("1/10000"); });
        state.PauseTiming();
        browser.reset();
        takeDown();
        state.ResumeTiming();
    }
    state.counters["pictures"] = kRows;
}
BENCHMARK(BM_PictureBrowserOpens)->Unit(benchmark::kMillisecond);

// ---- the notice lists whose rows are as high as their text, each one reply ------------------

// Arg 0: followed questions ("关注的问题"), opened; 1: replies ("回复"), opened; 2 and 3:
// the same scrolled.
void BM_Notices(benchmark::State& state)
{
    const bool replies = state.range(0) % 2 == 1;
    const NoticeKind& kind = replies ? NoticeKind::huiFu() : NoticeKind::guanZhu();
    QJsonArray records;
    for (int i = 0; i < kRows; ++i)
        records.append(QJsonObject{{"userid", QString::number(10000002 + i)},
                                   {"username", QStringLiteral("农户%1").arg(i)},
                                   {"qid", QString::number(5000 + i)},
                                   {"qtitle", QStringLiteral("小麦叶片发黄怎么办？%1").arg(i)},
                                   {"time", QString::number(1797033600 - i * 600)},
                                   {"answer", answerText(i)},
                                   {"rid", QString::number(9000 + i)},
                                   {"reply", answerText(i + 1)},
                                   {"replytime", QString::number(1797033600 - i * 600)}});
    server().setReply("Question", kind.action, StubReply::json(QJsonObject{{kind.replyKey, records}}));
    auto open = [&] { return push(std::make_shared<NoticeTableController>(kind)); };
    oneReply(state, state.range(0) >= 2, open, [](const auto& s) { return s->dataArray().size(); });
}
BENCHMARK(BM_Notices)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// ---- the price city chooser ("选择地区"): 10,000 cities by initial letter --------------------

void BM_PriceCities(benchmark::State& state)
{
    static const char* starts[] = {"长", "沈", "北", "上", "广", "深", "杭", "南", "西", "重", "厦", "乌"};
    server().setPathReply("/index.php/Jk/cityListjk",
                          StubReply::json(QJsonObject{{"citylist", rows(0, [](int i) {
                                                           return QJsonObject{
                                                               {"cityid", QString::number(i)},
                                                               {"cityname", QString::fromUtf8(starts[i % 12]) +
                                                                                QStringLiteral("城%1").arg(i)}};
                                                       })}}));
    auto cities = [](const auto& s) {
        size_t n = 0;
        for (const auto& g : s->cityDatas())
            n += size_t(g->arrayCitys().size());
        return n;
    };
    oneReply(
        state, state.range(0) == 1, [] { return push(std::make_shared<PelmarChooseCityController>()); }, cities);
}
BENCHMARK(BM_PriceCities)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- a market's crops ("选择作物") -----------------------------------------------------------

void answerCrops()
{
    QJsonArray crops;
    for (int i = 0; i < kRows; ++i)
        crops.append(
            QJsonObject{{"cid", QString::number(i)}, {"cropname", QStringLiteral("大白菜%1").arg(i)}, {"image", ""}});
    server().setPathReply("/index.php/Jk/marketZwjk", StubReply::json(QJsonObject{{"list", crops}}));
}

std::shared_ptr<ChooseCropsTableController> openCrops()
{
    auto chooser = std::make_shared<ChooseCropsTableController>();
    auto market = std::make_shared<ChooseMarketModel>();
    market->mid = "12";
    market->market = QStringLiteral("寿光蔬菜批发市场");
    chooser->setMarketM(market);
    return push(chooser);
}

void BM_MarketCropsOpen(benchmark::State& state)
{
    answerCrops();
    for (auto _ : state) {
        auto chooser = openCrops();
        showWhen([&] { return chooser->cropArray().size() == size_t(kRows); });
        state.PauseTiming();
        chooser.reset();
        takeDown();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_MarketCropsOpen)->Unit(benchmark::kMillisecond);

void BM_MarketCropsScroll(benchmark::State& state)
{
    answerCrops();
    auto chooser = openCrops();
    showWhen([&] { return chooser->cropArray().size() == size_t(kRows); });
    scrollRuns(state, chooser->tableView());
    chooser.reset();
    takeDown();
}
BENCHMARK(BM_MarketCropsScroll)->Unit(benchmark::kMillisecond);

// ---- the watch page by market ("按市场"): one market watching 10,000 crops, its tiles in one row

// Arg 0: opened; 1: scrolled.
void BM_WatchedMarket(benchmark::State& state)
{
    QJsonArray crops;
    for (int i = 0; i < kRows; ++i)
        crops.append(QJsonObject{{"cropname", QStringLiteral("大白菜%1").arg(i)},
                                 {"id", QString::number(i)},
                                 {"price", "2.5"},
                                 {"market", QStringLiteral("寿光蔬菜批发市场")},
                                 {"mid", "12"},
                                 {"isdrop", i % 2 == 0}});
    server().setPathReply(
        "/index.php/Jk/marketCollectionjk",
        StubReply::json(QJsonObject{
            {"list", QJsonArray{QJsonObject{{"market", QStringLiteral("寿光蔬菜批发市场")}, {"grouplist", crops}}}}}));
    oneReply(
        state, state.range(0) == 1, [] { return push(std::make_shared<ShiChangViewController>()); },
        [](const auto& s) { return s->marketArray().empty() ? 0 : s->marketArray()[0]->grouplist.size(); });
}
BENCHMARK(BM_WatchedMarket)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- a disease's page: its detail, then 10,000 treatment plans, all in one reply --------------

// Arg 0: opened; 1: scrolled.
void BM_DiseasePlans(benchmark::State& state)
{
    QJsonArray plans;
    for (int i = 0; i < kRows; ++i)
        plans.append(QJsonObject{{"planid", QString::number(i)},
                                 {"detail", answerText(i)},
                                 {"uid", QString::number(10000002 + i)},
                                 {"uname", QStringLiteral("农户%1").arg(i)},
                                 {"votecount", QString::number(i % 7)}});
    const QJsonObject detail{{"name", QStringLiteral("小麦条锈病")},
                             {"symptom", QStringLiteral("叶片上出现黄色条纹状的小疱。")},
                             {"incidence", QStringLiteral("春季温暖多雨时发病重。")},
                             {"images", ""}};
    server().setReply("Photo", "detailjk", StubReply::json(QJsonObject{{"detail", detail}, {"plan", plans}}));
    oneReply(
        state, state.range(0) == 1,
        [] {
            auto page = std::make_shared<BingQingTableController>();
            page->setID(31);
            page->setName(QStringLiteral("小麦条锈病"));
            page->setType("bh");
            return push(page);
        },
        [](const auto& s) { return s->planArray().size(); });
}
BENCHMARK(BM_DiseasePlans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the ask screen: 10,000 followed tags on its form, scrolled -----------------------------

void BM_AskScreenScroll(benchmark::State& state)
{
    QJsonArray offer;
    for (int i = 0; i < kRows; ++i)
        offer.append(QJsonObject{{"tagid", QString::number(1000 + i)}, {"tagname", QStringLiteral("小麦%1").arg(i)}});
    server().setReply("Question", "myFocusjk", StubReply::json(QJsonObject{{"message", "ok"}, {"tag", offer}}));
    auto ask = push(std::make_shared<QuestionViewController>());
    showWhen([&] { return ask->flagArray().size() == size_t(kRows) && ask->questionCell() && ask->cellHeight() > 0; });
    settle();
    scrollRuns(state, ask->tableView());
    ask.reset();
    takeDown();
}
BENCHMARK(BM_AskScreenScroll)->Unit(benchmark::kMillisecond);

// ---- a row that holds a list: a company whose one product class holds 12,000 products ----------
// The reply's products are kept to the first 10,000, all in the class's one row. Arg 0: the
// company home opened, from the push until its products are drawn; arg 1: a screen pushed
// over it, then the way back, from the pop until the home is drawn again. "block_ms" is the
// longest the main thread went without a turn of its event loop.

void BM_ProductRowOf12000(benchmark::State& state)
{
    const bool back = state.range(0) == 1;
    const QJsonArray products = rowsOf(0, kReplyRows, productRow);
    const QJsonObject group{{"gid", "40000"},
                            {"name", QStringLiteral("玉米")},
                            {"num", QString::number(kReplyRows)},
                            {"ctime", "1797033600"},
                            {"list", products}};
    auto queue = [&] {
        setCompanyRecordReply();
        server().queueReply(
            "Seeds", "companySeedsListjk",
            StubReply::json(QJsonObject{{"group", QJsonArray{group}}, {"time", "1"}, {"hasmore", false}}));
        server().queueReply("News", "companyNewsjk", feedReply("timeline", 0, 20, feedArticleRow));
        server().queueReply("Question", "companyQaListjk", feedReply("timeline", 0, 20, feedQuestionRow));
        server().queueReply("Question", "myReplyjk", feedReply("timeline", 0, 20, feedQuestionRow));
    };
    auto shown = [](const std::shared_ptr<QiYeZhuYeViewController>& s) {
        if (!s->home())
            return false;
        auto* page = static_cast<ChanPinViewController*>(s->home()->page(0));
        return !page->groupArr().empty() && page->tableView()->cellForRowAtIndexPath({0, 0}) && requestsQuiet();
    };
    LongestBlock block;
    BlockCounters blocks;
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue();
        state.ResumeTiming();
        if (!back)
            block.start();
        auto home = std::make_shared<QiYeZhuYeViewController>(kit());
        home->setCid("8001");
        home->setUid("10000001");
        push(home);
        showWhen([&] { return shown(home); });
        settle();
        draw();
        if (back) {
            state.PauseTiming();
            auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window()->rootViewController());
            nav->pushViewController(std::make_shared<ui::ViewController>(), true);
            settle();
            draw();
            state.ResumeTiming();
            block.start();
            nav->popViewControllerAnimated(true);
            settle();
            draw();
        }
        blocks.add(block.stop());
        state.PauseTiming();
        auto* page = static_cast<ChanPinViewController*>(home->home()->page(0));
        if (auto* cell = dynamic_cast<ChanPinCell*>(page->tableView()->cellForRowAtIndexPath({0, 0})))
            built = cell->collection()->liveCellCount();
        home.reset();
        takeDown();
        server().clearReplies();
        state.ResumeTiming();
    }
    blocks.report(state);
    state.counters["products"] = pf::HTTPSessionManager::kMaxArrayElements;
    state.counters["cells_built"] = built;
}
BENCHMARK(BM_ProductRowOf12000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- a jump to the end of a list whose rows are measured as they come near, 10,000 rows ------
// Each screen opened untimed, then its list set at once to its end and drawn: "block_ms" is
// the longest the main thread was held from the jump until the list is drawn at its end.
// Arg 0: a question's answers; 1: the user's own answers; 2: a product's home (its details);
// 3: a product's details on their own.

void BM_JumpToEnd(benchmark::State& state)
{
    const int which = int(state.range(0));
    auto queue = [which] {
        switch (which) {
        case 0:
            setQuestionDetailReply();
            break;
        case 1:
            server().setReply(
                "Profile", "answerjk",
                StubReply::json(
                    QJsonObject{{"list", rowsOf(0, kRows, hisAnswerRow)}, {"time", "1796990000"}, {"hasmore", false}}));
            break;
        case 2:
            setProductTopReply();
            server().setReply("Seeds", "seedQuestionjk", feedReply("timeline", 0, 20, feedQuestionRow));
            [[fallthrough]];
        default:
            server().setReply("Seeds", "seedDetailjk",
                              StubReply::json(QJsonObject{{"list", rowsOf(0, kRows, detailRow)}}));
        }
    };
    // The screen, its list, and whether its rows are in.
    struct Opened {
        ui::ViewControllerPtr screen;
        std::function<ui::TableView*()> list;
        std::function<bool()> ready;
    };
    auto open = [which]() -> Opened {
        switch (which) {
        case 0: {
            auto s = std::make_shared<WenDaXiangQingViewController>();
            s->setQuestion_id("5000");
            push(s);
            return {s, [s] { return s->tableView(); }, [s] { return s->answerArray().size() == size_t(kRows); }};
        }
        case 1: {
            auto s = std::make_shared<TaDeHuiDaTableController>();
            s->setID("10000001");
            s->setUid("10000001");
            push(s);
            return {s, [s] { return s->tableView(); }, [s] { return s->dataArray().size() == size_t(kRows); }};
        }
        case 2: {
            auto s = std::make_shared<ChanPinHomeViewController>();
            s->setID("60001");
            push(s);
            auto details = [s] {
                return s->home() ? static_cast<XiangQingTableController*>(s->home()->page(0)) : nullptr;
            };
            return {s, [details] { return details()->tableView(); },
                    [details] { return details() && details()->dataArray().size() == size_t(kRows); }};
        }
        default: {
            auto s = std::make_shared<XiangQingTableController>();
            s->setID("60001");
            push(s);
            return {s, [s] { return s->tableView(); }, [s] { return s->dataArray().size() == size_t(kRows); }};
        }
        }
    };
    LongestBlock block;
    BlockCounters blocks;
    int shortOfEnd = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue();
        Opened opened = open();
        showWhen([&] { return opened.ready() && requestsQuiet(); });
        settle();
        ui::TableView* list = opened.list();
        list->layoutIfNeeded();
        draw();
        state.ResumeTiming();
        block.start();
        list->setContentOffset(list->maximumContentOffset());
        draw();
        settle();
        blocks.add(block.stop());
        state.PauseTiming();
        // Rows short of the last one still off the screen after the jump.
        const int lastSection = list->numberOfSections() - 1;
        const QList<ui::IndexPath> shown = list->indexPathsForVisibleRows();
        shortOfEnd = shown.isEmpty() || shown.last().section != lastSection
                         ? kRows
                         : list->numberOfRowsInSection(lastSection) - 1 - shown.last().row;
        opened = {};
        takeDown();
        server().clearReplies();
        state.ResumeTiming();
    }
    blocks.report(state);
    state.counters["rows"] = kRows;
    state.counters["rows_short_of_end"] = shortOfEnd;
}
BENCHMARK(BM_JumpToEnd)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own: the bench signs in and stores the account there.
    QTemporaryDir home;
    qputenv("FARMLINK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    signIn();
    kit();
    initials::prepare();  // as the app does at start, off its main thread
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    AccountModel::removeStored();
    return 0;
}
