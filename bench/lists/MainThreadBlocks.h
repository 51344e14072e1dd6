#pragma once
// The longest the main thread was held at once: each event it handled (a reply read, a
// posted task, a timer) and each piece of work a benchmark runs on it directly. That is
// how long a person's tap would wait at worst.
//
//   BlockTimedApplication app(argc, argv);           // in place of QApplication
//   MainThreadBlocks::reset();  ...  MainThreadBlocks::timed([&] { push(screen); });
//   state.counters["block_ms"] = MainThreadBlocks::longestMs();

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>

class MainThreadBlocks {
public:
    static void reset() { longestNs() = 0; }
    static double longestMs() { return double(longestNs()) / 1e6; }
    // Runs `work` as one block (outside any event).
    template <class F> static void timed(F&& work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        record(timer.nsecsElapsed());
    }
    static void record(qint64 ns) { longestNs() = std::max(longestNs(), ns); }

private:
    static qint64& longestNs()
    {
        static qint64 ns = 0;
        return ns;
    }
};

// Times each outermost event the application delivers.
class BlockTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        MainThreadBlocks::record(timer.nsecsElapsed());
        --depth_;
        return handled;
    }

private:
    int depth_ = 0;
};
