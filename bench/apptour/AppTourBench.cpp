// The running app's resident memory after a person's tour: signed in, every tab
// opened, every page of the paged homes opened and each feed scrolled to its end with
// the mouse wheel. Clicks, keys and the wheel go in through the X server (XTest); the
// app runs as a person runs it, against the sandbox, with its web engine:
//   Xvfb :87 -screen 0 1024x768x24 &
//   FARMLINK_HOME=$(mktemp -d) DISPLAY=:87 scripts/run &      (a new home: signed out)
//   DISPLAY=:87 build/bench/apptour/bench_app_memory
// Counters: rss_start_mb (the first screen), rss_signed_in_mb, rss_tour_mb (the
// figure: every tab and feed done; anon_tour_mb its private part, the rest being
// mapped libraries and fonts), rss_article_mb (then one article opened),
// article_scrolled (1 when the wheel moved the article), gl_driver_mb (GL driver
// mapped then), peak_mb.
// Without an app window on the display it skips. FARMLINK_TOUR_SHOTS=DIR keeps a
// picture of the window after each step. Places are in window pixels of the
// 375 x 667 window at scale 1.
#include "bench/support/Reporters.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QString>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <thread>
#include <vector>

namespace {

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A window that changes under a request (the web view's) fails that request only.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct App {
    Display* display = nullptr;
    Window window = 0;
    long pid = 0;
    QString shots;
    int shot = 0;

    ~App()
    {
        if (display)
            XCloseDisplay(display);
    }

    long property(Window w, const char* name)
    {
        Atom atom = XInternAtom(display, name, True);
        if (atom == None)
            return 0;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(display, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && items == 1)
            value = long(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return value;
    }

    bool titled(Window w)
    {
        char* name = nullptr;
        bool found = XFetchName(display, w, &name) && name && QByteArray(name).contains("Farmlink");
        if (name)
            XFree(name);
        return found;
    }

    // The app's top-level window: titled "Farmlink", with a process id.
    bool find(int waitMs)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        XSetErrorHandler(ignoreErrors);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs) {
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !window; ++i) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                        titled(children[i]) && property(children[i], "_NET_WM_PID"))
                        window = children[i];
                }
                if (children)
                    XFree(children);
            }
            if (window) {
                pid = property(window, "_NET_WM_PID");
                return true;
            }
            pause(200);
        }
        return false;
    }

    QPoint toScreen(int x, int y)
    {
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &sx, &sy, &child);
        return {sx, sy};
    }

    void move(int x, int y)
    {
        const QPoint at = toScreen(x, y);
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XFlush(display);
        pause(20);
    }

    void click(int x, int y, int settleMs = 600)
    {
        move(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        pause(30);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        pause(settleMs);
    }

    // A press held for a while (a hold-to-talk button).
    void hold(int x, int y, int ms, int settleMs = 1500)
    {
        move(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        pause(ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        pause(settleMs);
    }

    // Wheel notches down (button 5) at a place.
    void wheel(int x, int y, int notches)
    {
        move(x, y);
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(display, 5, True, CurrentTime);
            XTestFakeButtonEvent(display, 5, False, CurrentTime);
            XFlush(display);
            pause(15);
        }
    }

    void type(const char* text)
    {
        for (const char* c = text; *c; ++c) {
            const char name[2] = {*c, 0};
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            pause(20);
        }
        pause(200);
    }

    QImage picture()
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, window, &a))
            return {};
        XImage* x = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!x)
            return {};
        QImage img(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y)
            for (int col = 0; col < a.width; ++col)
                img.setPixel(col, y, uint(XGetPixel(x, col, y)) | 0xff000000u);
        XDestroyImage(x);
        return img;
    }

    void keep(const char* step)
    {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        picture().save(QStringLiteral("%1/%2-%3.png").arg(shots).arg(++shot, 2, 10, QLatin1Char('0')).arg(step));
    }

    // Kilobytes of a /proc/PID/status line ("VmRSS", "VmHWM").
    long statusKb(const char* key)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    double rssMb() { return double(statusKb("VmRSS")) / 1024; }

    // Resident megabytes of the mappings whose file name holds one of the parts.
    double mappedMb(std::initializer_list<const char*> parts)
    {
        QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        long kb = 0;
        bool counted = false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
                const QByteArray name = fields.value(5);
                counted = std::any_of(parts.begin(), parts.end(), [&](const char* p) { return name.contains(p); });
            } else if (counted && line.startsWith("Rss:")) {
                kb += fields.value(1).toLong();
            }
        }
        return double(kb) / 1024;
    }

    // The largest parts of the resident size by what is mapped (a library, a font,
    // "[heap]", "" for other private memory), printed for the record.
    void printLargestMappings(int count)
    {
        QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return;
        std::map<QByteArray, long> kb;
        QByteArray name;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
                name = parts.size() >= 6 ? parts[5] : QByteArray();
            else if (line.startsWith("Rss:"))
                kb[name] += parts.value(1).toLong();
        }
        std::vector<std::pair<long, QByteArray>> sorted;
        for (const auto& [n, k] : kb)
            sorted.emplace_back(k, n);
        std::sort(sorted.rbegin(), sorted.rend());
        for (int i = 0; i < count && i < int(sorted.size()); ++i)
            std::printf("  %6.1f MB  %s\n", double(sorted[size_t(i)].first) / 1024,
                        sorted[size_t(i)].second.isEmpty() ? "(private)" : sorted[size_t(i)].second.constData());
    }

    // Wheel down until the window stops changing (the feed's end, no page coming).
    int scrollToEnd(int x, int y)
    {
        QImage before = picture();
        int rounds = 0, still = 0;
        while (rounds < 400 && still < 3) {
            wheel(x, y, 30);
            pause(500);
            const QImage now = picture();
            still = now == before ? still + 1 : 0;
            before = now;
            ++rounds;
        }
        return rounds;
    }
};

// Sign-up screen: "已有账号？去登录", then the seed account.
void signIn(App& app)
{
    app.click(90, 392, 1000);
    app.click(190, 123, 300);
    app.type("13800000000");
    app.click(190, 177, 300);
    app.type("farm1234");
    app.click(187, 250, 3000);
}

void BM_TourEveryTabAndFeed(benchmark::State& state)
{
    App app;
    app.shots = qEnvironmentVariable("FARMLINK_TOUR_SHOTS");
    for (auto _ : state) {
        if (!app.find(3000)) {
            state.SkipWithError("no app window on the display (see the file's head)");
            return;
        }
        state.counters["rss_start_mb"] = app.rssMb();
        app.keep("start");
        signIn(app);
        app.keep("signed-in");
        state.counters["rss_signed_in_mb"] = app.rssMb();
        // Each tab, and each page of a tab's page strip, its list scrolled to the end.
        const struct {
            int tabX;
            std::vector<int> pageX;  // page titles at y 83; none: the tab's one screen
            bool scroll;
        } tabs[] = {
            {37, {62, 187, 312}, true},        // news: 热点, 个性, +订阅
            {112, {}, false},                  // tools
            {187, {47, 140, 233, 327}, true},  // questions: 最新, 最热, 已解决, 动态
            {262, {93, 281}, true},            // chat: 会话, 好友
            {337, {}, false},                  // mine
        };
        int tab = 0, rounds = 0;
        for (const auto& t : tabs) {
            app.click(t.tabX, 645, 1500);
            const std::vector<int> pages = t.pageX.empty() ? std::vector<int>{-1} : t.pageX;
            int page = 0;
            for (int x : pages) {
                if (x >= 0)
                    app.click(x, 83, 1500);
                if (t.scroll)
                    rounds += app.scrollToEnd(187, 400);
                app.keep(QStringLiteral("tab%1-page%2").arg(tab).arg(page++).toLatin1().constData());
            }
            ++tab;
        }
        state.counters["wheel_rounds"] = rounds;
        state.counters["rss_tour_mb"] = app.rssMb();
        // Of which the app's own (heap and other private pages), not mapped files.
        state.counters["anon_tour_mb"] = double(app.statusKb("RssAnon")) / 1024;
        std::printf("after the tour, the largest parts of the app's resident size:\n");
        app.printLargestMappings(8);
        // Beyond the tour: one article (the web engine starts in the app's process).
        app.click(37, 645, 1000);
        app.click(62, 83, 1500);
        app.click(240, 150, 5000);
        app.keep("article");
        state.counters["rss_article_mb"] = app.rssMb();
        // The article scrolls with the wheel over its body (1: the window changed).
        const QImage before = app.picture();
        app.wheel(187, 300, 5);
        pause(1000);
        state.counters["article_scrolled"] = app.picture() != before;
        // A GL driver in the process (a software one without a GPU: Mesa's and LLVM).
        state.counters["gl_driver_mb"] = app.mappedMb({"_dri.so", "libLLVM"});
        app.keep("article-scrolled");
        app.click(22, 42, 1500);
    }
    state.counters["rss_end_mb"] = app.rssMb();
    state.counters["peak_mb"] = double(app.statusKb("VmHWM")) / 1024;
}
BENCHMARK(BM_TourEveryTabAndFeed)->Iterations(1)->Unit(benchmark::kSecond);

// A chat: signed in, the two conversations of the seed account opened in turn, each
// time two pictures sent from the album and a voice message held for two seconds, then
// back to the chat list. Run it alone on a new app:
//   DISPLAY=:87 build/bench/apptour/bench_app_memory --benchmark_filter=Chat
// Counters: rss_start_mb, rss_signed_in_mb, rss_chat_mb (the figure: back at the chat
// list after the last round), anon_chat_mb, peak_mb; rounds (FARMLINK_CHAT_ROUNDS,
// default 6).
void BM_TourChatWithPicturesAndVoice(benchmark::State& state)
{
    App app;
    app.shots = qEnvironmentVariable("FARMLINK_TOUR_SHOTS");
    const int rounds =
        qEnvironmentVariableIsSet("FARMLINK_CHAT_ROUNDS") ? qEnvironmentVariableIntValue("FARMLINK_CHAT_ROUNDS") : 6;
    for (auto _ : state) {
        if (!app.find(3000)) {
            state.SkipWithError("no app window on the display (see the file's head)");
            return;
        }
        state.counters["rss_start_mb"] = app.rssMb();
        signIn(app);
        state.counters["rss_signed_in_mb"] = app.rssMb();
        app.click(262, 645, 1500);  // the chat tab
        app.click(93, 83, 1000);    // 会话
        app.keep("chat-list");
        for (int round = 0; round < rounds; ++round) {
            // The first and the second row: the one sent to last moves to the top.
            for (int row : {187, 257}) {
                app.click(200, row, 2500);
                app.click(279, 641, 1200);  // "+": the board
                app.click(55, 608, 2000);   // 照片: the album
                app.click(48, 112, 300);
                app.click(141, 112, 300);
                app.click(325, 646, 3000);  // 完成: both sent
                app.click(27, 532, 800);    // 语音, over the board
                app.hold(150, 641, 2000);   // 按住 说话
                if (round == 0)
                    app.keep(QStringLiteral("conversation-%1").arg(row).toLatin1().constData());
                app.click(22, 42, 1500);  // back to the list
            }
        }
        pause(3000);
        app.keep("chat-end");
        state.counters["rss_chat_mb"] = app.rssMb();
        state.counters["anon_chat_mb"] = double(app.statusKb("RssAnon")) / 1024;
        std::printf("after the chat, the largest parts of the app's resident size:\n");
        app.printLargestMappings(8);
    }
    state.counters["rounds"] = rounds;
    state.counters["peak_mb"] = double(app.statusKb("VmHWM")) / 1024;
}
BENCHMARK(BM_TourChatWithPicturesAndVoice)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

FARMLINK_BENCHMARK_MAIN();
