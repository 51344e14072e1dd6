// The kit's screens over an engine of stored lists: 500 conversations read and laid
// out, a conversation of 10,000 messages opened to its first page, 1,000 of its
// rows scrolled through, and keys typed into the input after a long draft. Prints figures; no thresholds.
//   build/bench/chatkit/bench_chatkit
#include "bench/support/Reporters.h"
#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/EditMenu.h"
#include "tests/chatkit/FakeChatEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<FakeChatEngine> engineWith(int conversations, int messages)
{
    auto engine = std::make_shared<FakeChatEngine>();
    for (int i = 0; i < conversations; ++i) {
        auto c = std::make_shared<ZVConversation>();
        c->conversationType = i % 7 == 0 ? 3 : 1;
        c->targetId = QString::number(10000100 + i);
        c->sentTime = 1700000000000LL + i * 1000;
        c->unreadMessageCount = quint32(i % 120);
        c->isTop = i % 50 == 0;
        c->objectName = ZVTextMessage::getObjectName();
        c->lastestMessage =
            ZVTextMessage::messageWithContent(QStringLiteral("这几天地里玉米螟又多了，第 %1 条").arg(i));
        engine->list << c;
    }
    for (int i = 0; i < messages; ++i)
        engine->store(1, "10000002", QStringLiteral("下周镇上有测土配方施肥的讲座，要不要一起去听听？第 %1 条").arg(i),
                      i % 3 != 0, 1700000000000LL + i * 60000);
    ChatViewsKit::setShared(ChatViewsKit::create(engine));
    return engine;
}

void BM_ConversationList500(benchmark::State& state)
{
    auto engine = engineWith(500, 0);
    auto list = std::make_shared<ChatViewsKitConversationList>(ChatViewsKit::shared().shared_from_this());
    list->setDisplayConversationTypes({1, 3, 2, 6});
    list->view()->setFrame(ui::Rect(0, 0, 375, 667));
    for (auto _ : state) {
        list->refreshConversationTableViewIfNeeded();
        list->conversationListTableView()->layoutIfNeeded();
        benchmark::DoNotOptimize(list->conversationListDataSource().size());
    }
    list.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_ConversationList500)->Unit(benchmark::kMillisecond);

void BM_OpenConversationOf10k(benchmark::State& state)
{
    auto engine = engineWith(0, 10000);
    for (auto _ : state) {
        auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
        screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
        screen->conversationMessageTableView()->layoutIfNeeded();
        benchmark::DoNotOptimize(screen->messages().size());
    }
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_OpenConversationOf10k)->Unit(benchmark::kMillisecond);

void BM_ScrollThrough1000Rows(benchmark::State& state)
{
    auto engine = engineWith(0, 10000);
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
    screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
    while (screen->messages().size() < 1000)
        screen->loadOlderMessages();
    auto* table = screen->conversationMessageTableView();
    for (auto _ : state) {
        for (double y = 0; y < table->contentSize().height; y += 300) {
            table->setContentOffset(ui::Point(0, y));
            table->layoutIfNeeded();
        }
    }
    state.counters["rows"] = double(screen->messages().size());
    screen.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_ScrollThrough1000Rows)->Unit(benchmark::kMillisecond);

// A long conversation paged back to its top, 20 messages a page.
void BM_LoadAll5000(benchmark::State& state)
{
    auto engine = engineWith(0, 5000);
    for (auto _ : state) {
        auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
        screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
        screen->conversationMessageTableView()->layoutIfNeeded();
        while (screen->hasOlderMessages())
            screen->loadOlderMessages();
        benchmark::DoNotOptimize(screen->messages().size());
    }
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_LoadAll5000)->Unit(benchmark::kMillisecond);

// One older page with the given number of messages already loaded: the cost of a
// page should not grow with what is above it.
void BM_OlderPageAt(benchmark::State& state)
{
    const int loaded = int(state.range(0));
    const int pages = 50;
    auto engine = engineWith(0, loaded + (pages + 2) * 20);
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
    screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
    screen->conversationMessageTableView()->layoutIfNeeded();
    while (screen->messages().size() < loaded)
        screen->loadOlderMessages();
    for (auto _ : state) {
        screen->loadOlderMessages();
        screen->conversationMessageTableView()->layoutIfNeeded();
    }
    state.counters["rows"] = double(screen->messages().size());
    screen.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_OlderPageAt)->Arg(20)->Arg(5000)->Iterations(50)->Unit(benchmark::kMicrosecond);

// One emoji typed at the end of a long draft, then taken back, the screen laid out and
// the input painted after each: the input's cost per key (counters: a key and a
// backspace apart, in ms). Arguments: the draft's length; its kind: 1 words, 0 one long word (length in
// characters), 2 emoji only (length in emoji, two units each). The input keeps the start
// of a draft longer than a message ("held").
void BM_TypeIntoLongDraft(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int kind = int(state.range(1));
    auto engine = engineWith(0, 0);
    const QString unit = kind == 2   ? QStringLiteral("🌾")
                         : kind == 1 ? QStringLiteral("玉米 wheat ")
                                     : QStringLiteral("玉米wheat");
    const int units = kind == 2 ? 2 * length : length;
    engine->saveDraft(1, "10000002", unit.repeated(units / unit.size() + 1).left(units));
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
    screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
    screen->view()->show();  // as on the phone: the input is laid out at its width
    screen->view()->layoutIfNeeded();
    auto* input = screen->inputTextView();
    input->setCursorPosition(int(input->text().size()));
    input->deleteBackward();  // room for the emoji
    if (kind != 2)
        input->deleteBackward();
    QImage canvas(input->QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    double keyMs = 0, backspaceMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        input->insertText(QStringLiteral("🌽"));
        screen->view()->layoutIfNeeded();
        input->render(&canvas);
        keyMs += t.nsecsElapsed() / 1e6;
        t.restart();
        input->deleteBackward();
        screen->view()->layoutIfNeeded();
        input->render(&canvas);
        backspaceMs += t.nsecsElapsed() / 1e6;
    }
    state.counters["key_ms"] = keyMs / double(state.iterations());
    state.counters["backspace_ms"] = backspaceMs / double(state.iterations());
    state.counters["held"] = double(input->text().size());
    screen.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_TypeIntoLongDraft)
    ->Args({4000, 1})
    ->Args({64 * 1024, 0})
    ->Args({256 * 1024, 0})
    ->Args({5 * 1024 * 1024, 1})
    ->Args({64, 2})
    ->Args({1024, 2})
    ->Args({2048, 2})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// 100,000 emoji pasted into the empty input of a shown conversation, kept to a
// message's length, the screen laid out and the input painted.
void BM_PasteEmojiIntoInput(benchmark::State& state)
{
    auto engine = engineWith(0, 0);
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
    screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
    screen->view()->show();
    screen->view()->layoutIfNeeded();
    auto* input = screen->inputTextView();
    ui::Pasteboard::generalPasteboard().setString(QStringLiteral("🌾🌽🍎🥔").repeated(25000));
    QImage canvas(input->QWidget::size(), QImage::Format_ARGB32_Premultiplied);
    int held = 0;
    for (auto _ : state) {
        input->paste();
        screen->view()->layoutIfNeeded();
        input->render(&canvas);
        state.PauseTiming();
        held = input->length();
        input->setText(QString());
        screen->view()->layoutIfNeeded();
        state.ResumeTiming();
    }
    state.counters["held"] = double(held);
    screen.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_PasteEmojiIntoInput)->Iterations(5)->Unit(benchmark::kMillisecond);

// A text bubble painted again (as when the table scrolls over it): the conversation holds
// one message of the given number of emoji, or of as many units of words (second
// argument 0), opened and drawn once before.
void BM_PaintTextBubble(benchmark::State& state)
{
    const int length = int(state.range(0));
    const bool emoji = state.range(1) != 0;
    auto engine = engineWith(0, 0);
    const QString unit = emoji ? QStringLiteral("🌾") : QStringLiteral("玉米 wheat ");
    const int units = emoji ? 2 * length : length;
    engine->store(1, "10000002", unit.repeated(units / unit.size() + 1).left(units), true, 1700000000000LL);
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, "10000002");
    screen->view()->setFrame(ui::Rect(0, 0, 375, 667));
    auto* table = screen->conversationMessageTableView();
    table->layoutIfNeeded();
    auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    if (!cell) {
        state.SkipWithError("no cell");
        return;
    }
    QWidget* bubble = cell->bubbleView();
    QImage image(bubble->size(), QImage::Format_ARGB32_Premultiplied);
    bubble->render(&image);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        bubble->render(&image);
    }
    state.counters["height"] = double(bubble->height());
    screen.reset();
    ChatViewsKit::setShared(nullptr);
    pf::drainMainQueue();
}
BENCHMARK(BM_PaintTextBubble)
    ->Args({4096, 0})
    ->Args({64, 1})
    ->Args({2048, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Animation::setInstant(true);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
