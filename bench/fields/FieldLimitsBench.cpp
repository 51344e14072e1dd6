// A paste of 5,000,000 characters and an input method's commit of as many into every
// field a person types into, each on its screen: the time until the field holds the
// start that fits (wall time of the entry alone; "cpu_ms" is the main thread's own time,
// which a busy machine's waits for a core do not swell). Prints figures; no thresholds.
//   build/bench/fields/bench_fields [--benchmark_filter=paste/chat_input]
#include "bench/support/Reporters.h"
#include "chatkit/ChatViewsKit.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/app/EditableFields.h"
#include "tests/chatkit/FakeChatEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace {

using editablefields::Entry;
using editablefields::Field;

const QString& hugeText()
{
    // Built once on first call and shared by every run: ten digits repeated 500,000 times.
    static const QString text = QString("0123456789").repeated(500'000);  // 5,000,000 characters
    return text;
}

double threadCpuMs()
{
    timespec t{};
    // Processor time the calling thread has used, not wall time, so waits for a core on a busy
    // machine do not count; seconds and nanoseconds are joined into milliseconds.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void settleEvents()
{
    // Three rounds, since draining the main queue or sending posted events can post more; deferred
    // deletes are sent explicitly so widgets closed in one round are gone before the next.
    for (int i = 0; i < 3; ++i) {
        pf::drainMainQueue(1000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (ui::Window* w = ui::Window::keyWindow())
        w->layoutIfNeeded();
}

// One window and one kit over a fake engine for every run.
class BenchStage : public editablefields::Stage {
public:
    // The kit is made over the fake engine and set shared before the window exists, so every
    // screen a field opens finds it.
    BenchStage() : engine_(std::make_shared<FakeChatEngine>()), kit_(ChatViewsKit::create(engine_))
    {
        ChatViewsKit::setShared(kit_);
        window_ = new ui::Window();
        window_->makeKeyAndVisible();
    }
    ~BenchStage() override
    {
        // Order matters: fields are released and the root screen dropped and settled while the
        // window still lives; the shared kit is cleared only after the window is deleted.
        releaseLooseFields();
        window_->setRootViewController(nullptr);
        settleEvents();
        delete window_;
        ChatViewsKit::setShared(nullptr);
        settleEvents();
    }
    std::shared_ptr<ui::NavigationController> showInNavigation(ui::ViewControllerPtr vc) override
    {
        auto nav = std::make_shared<ui::NavigationController>(std::move(vc));
        // The stack is settled before returning, so the field's screen is laid out when `open`
        // hands back its entry.
        window_->setRootViewController(nav);
        settleEvents();
        return nav;
    }
    std::shared_ptr<ChatViewsKit> chatKit() override { return kit_; }
    FakeChatEngine& chatEngine() override { return *engine_; }
    void settle() override { settleEvents(); }

private:
    std::shared_ptr<FakeChatEngine> engine_;
    std::shared_ptr<ChatViewsKit> kit_;
    ui::Window* window_ = nullptr;
};

// Set only while `main` runs the benchmarks; `BM_HugeEntry` dereferences it, so it must not run
// outside that span.
BenchStage* stage = nullptr;

// The paste reads the pasteboard that `BM_HugeEntry` fills with the huge text before its loop.
void paste(QWidget* editor) { QTest::keySequence(editor, QKeySequence::Paste); }

void commit(QWidget* editor)
{
    // The whole text arrives as one commit, unlike a paste through the edit menu.
    QInputMethodEvent e;
    e.setCommitString(hugeText());
    QApplication::sendEvent(editor, &e);
}

void BM_HugeEntry(benchmark::State& state, const Field& field, void (*enter)(QWidget*))
{
    ui::Pasteboard::generalPasteboard().setString(hugeText());
    double cpu = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        const Entry entry = field.open(*stage);
        QWidget* editor = nullptr;
        std::function<qsizetype()> length;
        if (auto* f = std::get_if<ui::TextField*>(&entry)) {
            (*f)->setText(QString());
            editor = (*f)->editor();
            length = [f = *f] { return f->text().size(); };
        } else {
            auto* v = std::get<ui::TextView*>(entry);
            v->setText(QString());
            editor = v->editor();
            length = [v] { return v->text().size(); };
        }
        // Reset before the clocks start, so it stays out of the timed span, which covers only
        // `enter`.
        ui::ProgressHUD::reset();
        QElapsedTimer wall;
        const double cpuStart = threadCpuMs();
        wall.start();
        enter(editor);
        const qint64 ns = wall.nsecsElapsed();
        cpu += threadCpuMs() - cpuStart;
        state.SetIterationTime(double(ns) / 1e9);
        // Only the last run's length survives the loop; it alone is checked against the field's
        // maximum.
        kept = length();
    }
    if (kept != field.most)
        state.SkipWithError("the field did not keep its maximum");
    // Processor time summed over all runs, divided by the run count for a per-run mean.
    state.counters["cpu_ms"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["kept"] = double(kept);
}

std::string benchName(const char* way, const char* field)
{
    // Spaces and colons become underscores: a field named "a b:c" gives
    // "BM_HugeEntry/paste/a_b_c".
    std::string name = std::string("BM_HugeEntry/") + way + "/" + field;
    for (char& c : name)
        if (c == ' ' || c == ':')
            c = '_';
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before the application is made, so no real display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;  // stored settings and caches the screens write stay out of the user's
    qputenv("FARMLINK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ui::Animation::setInstant(true);
    static const std::vector<Field> fields = editablefields::allFields();
    for (const Field& f : fields) {
        // Each field gets a paste run and a commit run, five iterations each, timed by hand.
        for (const auto& [way, enter] : {std::pair{"paste", &paste}, std::pair{"commit", &commit}}) {
            benchmark::RegisterBenchmark(benchName(way, f.name).c_str(), BM_HugeEntry, f, enter)
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
    farmlink::bench::initialize(&argc, argv);
    {
        // The stage lives only around the runs, after registration and before
        // `benchmark::Shutdown`.
        BenchStage own;
        stage = &own;
        farmlink::bench::runSpecifiedBenchmarks();
        stage = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
