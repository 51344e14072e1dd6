// CI's own script (.ci/run) on a copy of the scripts, its heavy steps (installing, the
// build, the suite) stood in for by commands that do nothing, over a build folder whose
// benchmarks are small programs that abort under one reporter: CI must run each
// benchmark under every reporter and fail when one aborts.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

bool writeProgram(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(text);
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
}

// A benchmark that records its arguments beside itself, and aborts when `reporter` is
// asked for with `flag` (the screen's --benchmark_format or the file's
// --benchmark_out_format); an empty flag: it never aborts.
QByteArray benchmark(const QByteArray& flag, const QByteArray& reporter)
{
    QByteArray text = "#!/bin/sh\necho \"$*\" >>\"$0.args\"\necho 'BM_Something 1 ns 1 ns 1'\n";
    if (!flag.isEmpty())
        text += "case \" $* \" in *\" " + flag + "=" + reporter + " \"*) kill -ABRT $$ ;; esac\n";
    return text;
}

struct CiCopy {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString build() const { return dir.filePath(QStringLiteral("build")); }

    // .ci/run and the scripts beside it; installing, the checks and the suite do nothing,
    // and so do cmake and ninja (ninja finds nothing left to build).
    bool make()
    {
        const QDir source(qEnvironmentVariable("FARMLINK_SOURCE_DIR"));
        if (!dir.isValid() || !copyFile(source.filePath(QStringLiteral(".ci/run")), dir.filePath(".ci/run")))
            return false;
        const QDir scripts(source.filePath(QStringLiteral("scripts")));
        for (const QString& name : scripts.entryList(QDir::Files))
            if (!copyFile(scripts.filePath(name), dir.filePath("scripts/" + name)))
                return false;
        for (const char* name : {"install-deps", "test", "check-layers", "check-format"})
            if (!writeProgram(dir.filePath(QStringLiteral("scripts/") + QLatin1String(name)), "#!/bin/sh\nexit 0\n"))
                return false;
        return writeProgram(dir.filePath("stubs/cmake"), "#!/bin/sh\nexit 0\n") &&
               writeProgram(dir.filePath("stubs/ninja"), "#!/bin/sh\necho 'ninja: no work to do.'\n") &&
               QDir().mkpath(build());
    }

    QProcess::ExitStatus lastStatus = QProcess::NormalExit;
    QString output;

    int run()
    {
        QProcess ci;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), dir.filePath("stubs") + ':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("FARMLINK_BUILD_DIR"), build());
        ci.setProcessEnvironment(env);
        ci.setWorkingDirectory(root());
        ci.setProcessChannelMode(QProcess::MergedChannels);
        ci.start(dir.filePath(".ci/run"), {});
        if (!ci.waitForFinished(-1))
            return -1;
        output = QString::fromLocal8Bit(ci.readAll());
        lastStatus = ci.exitStatus();
        return lastStatus == QProcess::NormalExit ? ci.exitCode() : -1;
    }
};

TEST(CiRunTest, FailsWhenABenchmarkAbortsUnderAnyReporter)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FARMLINK_SOURCE_DIR"));
    struct Row {
        const char* flag;
        const char* reporter;
    };
    for (const Row& row : {Row{"--benchmark_format", "console"}, Row{"--benchmark_format", "json"},
                           Row{"--benchmark_format", "csv"}, Row{"--benchmark_out_format", "console"},
                           Row{"--benchmark_out_format", "json"}, Row{"--benchmark_out_format", "csv"}}) {
        SCOPED_TRACE(std::string(row.flag) + "=" + row.reporter);
        CiCopy ci;
        ASSERT_TRUE(ci.make());
        // A sound benchmark first: the faulty one is found after it.
        ASSERT_TRUE(writeProgram(ci.build() + "/bench/a/bench_a", benchmark({}, {})));
        ASSERT_TRUE(writeProgram(ci.build() + "/bench/b/bench_b", benchmark(row.flag, row.reporter)));
        EXPECT_NE(ci.run(), 0) << ci.output.toStdString();
        EXPECT_TRUE(ci.output.contains(QStringLiteral("bench_b"))) << ci.output.toStdString();
    }
}

TEST(CiRunTest, RunsEveryBenchmarkOnceUnderEachReporter)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FARMLINK_SOURCE_DIR"));
    CiCopy ci;
    ASSERT_TRUE(ci.make());
    const QString bench = ci.build() + "/bench/a/bench_a";
    ASSERT_TRUE(writeProgram(bench, benchmark({}, {})));
    // The web engine's module sits beside its benchmark; run, it would crash.
    ASSERT_TRUE(writeProgram(ci.build() + "/bench/a/bench_a_engine.so", "#!/bin/sh\nkill -SEGV $$\n"));
    ASSERT_EQ(ci.run(), 0) << ci.output.toStdString();

    QFile args(bench + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << ci.output.toStdString();
    const QStringList runs = QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const char* reporter : {"console", "json", "csv"}) {
        SCOPED_TRACE(reporter);
        const QString shown = QStringLiteral("--benchmark_format=") + QLatin1String(reporter);
        const QString filed = QStringLiteral("--benchmark_out_format=") + QLatin1String(reporter);
        EXPECT_EQ(runs.filter(shown).size(), 1) << ci.output.toStdString();
        EXPECT_EQ(runs.filter(filed).size(), 1) << ci.output.toStdString();
    }
    // As briefly as each benchmark allows: one repetition, no minimum time.
    for (const QString& run : runs) {
        EXPECT_TRUE(run.contains(QStringLiteral("--benchmark_repetitions=1"))) << run.toStdString();
        EXPECT_TRUE(run.contains(QStringLiteral("--benchmark_min_time=0"))) << run.toStdString();
    }
}

}  // namespace
