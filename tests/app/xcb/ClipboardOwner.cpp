// Another program on the display that puts a long text on the clipboard, as an editor or
// a browser does: it owns the selection and hands the text over when asked (a large one
// goes in pieces). Its standard input tells it what to do, one line each:
//   "own N"  own a text of N characters (the pattern the test rebuilds); "owned" answers
//   "churn"  from now on take the clipboard again and again, as clipboard keepers do
//   "still"  stop that; "still" answers once it has
// It quits when its input closes.
#include "tests/app/xcb/ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QString text;
    QTimer churn;
    churn.setInterval(0);
    QObject::connect(&churn, &QTimer::timeout, [&] { QGuiApplication::clipboard()->setText(text); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("own ")) {
                text = farmlink::test::clipboardText(line.mid(4).toInt());
                QGuiApplication::clipboard()->setText(text);
                std::printf("owned\n");
                std::fflush(stdout);
            } else if (line == "churn") {
                churn.start();
            } else if (line == "still") {
                churn.stop();
                std::printf("still\n");
                std::fflush(stdout);
            }
        }
    });
    return app.exec();
}
