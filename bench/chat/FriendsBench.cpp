// Grouping 2,000 friends by the initial letters of their names (transliteration
// included). Prints figures; no thresholds.
//   build/bench/chat/bench_chat
#include "bench/support/Reporters.h"
#include "features/chat/HaoYouTableController.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_GroupFriends2000(benchmark::State& state)
{
    // Entries are picked with i % 12, so each of the 12 appears 166 or 167 times in 2,000; the
    // list mixes Latin, lowercase and digit-led names with the others.
    static const char* surnames[] = {"张", "王", "李", "赵", "曾", "单", "Anna ", "bob ", "8号", "欧阳", "诸葛", "区"};
    QList<std::shared_ptr<UserInfoModel>> friends;
    for (int i = 0; i < 2000; ++i) {
        auto f = std::make_shared<UserInfoModel>();
        // IDs run from 10000100 to 10002099, so no two friends share one.
        f->ID = QString::number(10000100 + i);
        f->username = QString::fromUtf8(surnames[i % 12]) + QStringLiteral("农户%1").arg(i);
        friends << f;
    }
    // The list is built once, outside the timed loop, so only groupFriends is measured.
    for (auto _ : state) {
        auto groups = groupFriends(friends);
        // DoNotOptimize keeps the grouping's result from being discarded by the optimizer.
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_GroupFriends2000)->Unit(benchmark::kMillisecond);

// One friend whose name is 5 MB long among ten ordinary ones.
void BM_GroupFriendsWithAHugeName(benchmark::State& state)
{
    QList<std::shared_ptr<UserInfoModel>> friends;
    for (int i = 0; i < 11; ++i) {
        auto f = std::make_shared<UserInfoModel>();
        f->ID = QString::number(10000100 + i);
        f->username =
            i == 0 ? QStringLiteral("李") + QString(5 * 1024 * 1024, QChar(u'农')) : QStringLiteral("张%1").arg(i);
        friends << f;
    }
    for (auto _ : state) {
        auto groups = groupFriends(friends);
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_GroupFriendsWithAHugeName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs and lives until main returns.
    QCoreApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
