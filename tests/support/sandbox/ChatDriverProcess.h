/*
 * Runs the second client as a child process with a throwaway home folder, writing it one command
 * per line on standard input and collecting what it prints. The constructor starts it and waits
 * for the start; the destructor asks it to quit and kills it if it has not finished within five
 * seconds. Printed output builds up in a buffer, so every query sees all lines printed so far.
 */
#pragma once
// The second client (tests/support/chatdriver) in its own process: commands in, lines out.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class ChatDriverProcess {
public:
    // `upload`: the upload host as "host:port", for pictures.
    ChatDriverProcess(int port, const QString& token, const QString& upload = {})
    {
        process_.setProgram(QStringLiteral(FARMLINK_CHAT_DRIVER));
        // Arguments in order: port, token, home folder, then the upload host only when one is
        // given.
        QStringList args{QString::number(port), token, home_.path()};
        if (!upload.isEmpty())
            args << upload;
        process_.setArguments(args);
        process_.start();
        process_.waitForStarted();
    }
    ~ChatDriverProcess()
    {
        command(QStringLiteral("quit"));
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    void command(const QString& line) { process_.write((line + QLatin1Char('\n')).toUtf8()); }
    // Every line printed so far.
    QStringList lines()
    {
        // Each read returns only bytes not read before, so appending keeps earlier lines; a line
        // still being written shows up cut short.
        buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
        return buffer_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList linesStartingWith(const QString& prefix)
    {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    int count(const QString& prefix) { return int(linesStartingWith(prefix).size()); }

private:
    QTemporaryDir home_;
    QProcess process_;
    QString buffer_;
};
