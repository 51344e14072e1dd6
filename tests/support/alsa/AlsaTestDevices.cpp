/*
 * Writes an ALSA configuration with four test devices into a temporary folder and points
 * ALSA_CONFIG_PATH at it while the object lives. The destructor restores the variable's earlier
 * value, or its absence. The mic's input can become a FIFO: openMicPipe() creates it, feed()
 * writes samples into it, and closeMicPipe() closes the test's end.
 */
#include "tests/support/alsa/AlsaTestDevices.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AlsaTestDevices::AlsaTestDevices()
{
    // Recorded separately from the value so that a variable that was unset is unset again, rather
    // than left set to empty.
    hadConfig_ = qEnvironmentVariableIsSet("ALSA_CONFIG_PATH");
    previousConfig_ = qgetenv("ALSA_CONFIG_PATH");
    const QString config = QStringLiteral(R"(pcm_type.testmic { lib "%1" }
pcm.mic { type testmic infile "%2" }
pcm.tape { type file slave.pcm { type null } file "/dev/null" infile "%3" format "raw" }
pcm.speaker { type file slave.pcm { type null } file "%4" format "raw" }
pcm.!default { type asym capture.pcm "mic" playback.pcm "speaker" }
)")
                               .arg(QStringLiteral(FARMLINK_TEST_ALSA_MIC), micInput(), tapeInput(), speakerOutput());
    const QString path = dir_.filePath("asound.conf");
    if (!write(path, config.toUtf8()) || !write(micInput(), {}) || !write(tapeInput(), {}))
        qFatal("cannot write the test sound devices");
    qputenv("ALSA_CONFIG_PATH", path.toUtf8());
}

AlsaTestDevices::~AlsaTestDevices()
{
    closeMicPipe();
    if (hadConfig_)
        qputenv("ALSA_CONFIG_PATH", previousConfig_);
    else
        qunsetenv("ALSA_CONFIG_PATH");
}

bool AlsaTestDevices::write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray AlsaTestDevices::spoken() const
{
    QFile f(speakerOutput());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool AlsaTestDevices::openMicPipe()
{
    const QByteArray path = QFile::encodeName(micInput());
    ::unlink(path.constData());
    if (::mkfifo(path.constData(), 0600) < 0)
        return false;
    // Read-write, so that opening does not wait for a reader; the mic's end reads.
    pipe_ = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    return pipe_ >= 0;
}

bool AlsaTestDevices::feed(const QByteArray& pcm)
{
    qsizetype done = 0;
    while (pipe_ >= 0 && done < pcm.size()) {
        const ssize_t n = ::write(pipe_, pcm.constData() + done, pcm.size() - done);
        // An interrupted write is retried. A short write only advances done, so 640 bytes written
        // as 320 and then 320 take two turns.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    // False if the pipe was closed or never opened.
    return pipe_ >= 0;
}

void AlsaTestDevices::closeMicPipe()
{
    if (pipe_ >= 0)
        ::close(pipe_);
    pipe_ = -1;
}
