/*
 * Drives ALSA capture and playback for the recorder and player, and picks once per process whether
 * voice goes to the sound device or to the file back end. Each start() or play() opens the device,
 * hands it to a Capture or Playback object shared with a worker thread, and schedules a tick on
 * the main executor. The worker moves samples, blocking in poll on the device and on an eventfd
 * that end() and stop() write to wake it. A worker that ends by itself posts to the main queue,
 * where an alive flag and a token drop the callback once its owner is gone or has started anew.
 */
#include "platform/media/AlsaAudio.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"

#include <QtGlobal>

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

// Period of the main-thread tick that reports progress, and the upper bound on each wait while a
// sound plays out.
constexpr long long kAlsaTickMs = 100;
constexpr unsigned kAlsaLatencyUs = 100000;  // what the device buffers: a tenth of a second

// ALSA prints its own complaints to stderr; the reasons reach our callers as error codes.
void quietAlsa(const char*, int, const char*, int, const char*, ...) { }

// Installs the silent handler once per process; each open in this file calls this first.
void silenceAlsaOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

// EBUSY or EAGAIN from a nonblocking open means another client holds the device and is reported as
// Busy; every other failure counts as NoDevice.
AudioError errorOf(int err) { return err == -EBUSY || err == -EAGAIN ? AudioError::Busy : AudioError::NoDevice; }

// Opens `name` without blocking on a busy device and sets it up for interleaved samples.
int openAlsa(const QString& name, snd_pcm_stream_t stream, snd_pcm_format_t format, int channels, int rate,
             snd_pcm_t** out, snd_pcm_uframes_t* period)
{
    // Returns 0 with *out and *period set, or a negative errno with the handle closed and *out
    // untouched. snd_pcm_set_params allows software resampling and asks for about a tenth of a
    // second of buffering; snd_pcm_get_params then reports the period the device chose, which
    // run() uses to size its reads. A period of 0 is refused because the recorder's read buffer
    // would then be empty.
    silenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.toLocal8Bit().constData(), stream, SND_PCM_NONBLOCK);
    if (err < 0)
        return err;
    err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, kAlsaLatencyUs);
    snd_pcm_uframes_t buffer = 0;
    if (err >= 0)
        err = snd_pcm_get_params(pcm, &buffer, period);
    if (err >= 0 && *period == 0)
        err = -EINVAL;
    if (err < 0) {
        snd_pcm_close(pcm);
        return err;
    }
    *out = pcm;
    return 0;
}

// Waits until the device can move samples or the wake descriptor is written.
void waitForAlsa(snd_pcm_t* pcm, int wake, int timeoutMs = -1)
{
    // A negative descriptor count is treated as none, leaving only the wake descriptor, which sits
    // last in the array. With the default timeout of -1 this waits until the device is ready or
    // wakeUp writes; a positive timeout bounds the wait during play-out.
    const int n = std::max(0, snd_pcm_poll_descriptors_count(pcm));
    std::vector<pollfd> fds(n + 1);
    if (n > 0)
        snd_pcm_poll_descriptors(pcm, fds.data(), n);
    fds[n] = pollfd{wake, POLLIN, 0};
    // Plug-ins (PulseAudio's among them) settle their descriptors in the revents call.
    unsigned short revents = 0;
    if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && n > 0)
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), n, &revents);
}

void wakeUp(int fd)
{
    // Adds 1 to the eventfd counter, retrying when a signal interrupts the write. The counter is
    // never read back, so once written the descriptor stays readable and every later wait of that
    // worker returns at once.
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) { }
}

// Why a worker's run ended: Stopped when its owner asked, Ended when the recording reached its
// limit or the sound played out, Lost when the device failed and could not recover. Only Ended and
// Lost are posted to the main queue.
enum class Outcome { Stopped, Ended, Lost };

}  // namespace

// ---- recorder ------------------------------------------------------------------------

struct AlsaAudioRecorder::Capture {
    // Filled by openAlsa in start(); run() closes it and sets it back to null.
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    // Counted in bytes of 16-bit mono samples, set from maxDurationMs_ in start().
    qsizetype maxBytes = 0;  // 0: no limit
    // Created with the object; a failure leaves -1, which start() checks before any thread starts.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop{false};
    // Guards samples, which the worker appends to while the main thread reads it for elapsedMs,
    // level and stop.
    mutable std::mutex mutex;
    QByteArray samples;

    ~Capture()
    {
        if (wake >= 0)
            ::close(wake);
    }
    qsizetype size() const
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }

    // On the worker thread: reads until stopped, full or failed; closes the device.
    Outcome run()
    {
        Outcome outcome = Outcome::Stopped;
        // Room for one period of 16-bit mono frames, 2 bytes each: a period of 800 frames gives
        // 1600 bytes.
        QByteArray buf(static_cast<qsizetype>(period) * 2, '\0');
        while (!stop) {
            qsizetype want = buf.size();
            // Near the limit a read is shortened to what is left: with maxBytes 80000, 79900 bytes
            // held and a 1600-byte buffer, want is 100 bytes, 50 frames; at 80000 held the capture
            // ends as Ended.
            if (maxBytes > 0) {
                want = std::min(want, maxBytes - size());
                if (want <= 0) {
                    outcome = Outcome::Ended;
                    break;
                }
            }
            // Counts in frames, one 2-byte sample each here; in nonblocking mode -EAGAIN means
            // nothing is ready yet.
            const snd_pcm_sframes_t n = snd_pcm_readi(pcm, buf.data(), want / 2);
            if (n == -EAGAIN) {
                waitForAlsa(pcm, wake);
                continue;
            }
            if (n < 0) {
                // Overruns and suspends recover; anything else means the device is gone.
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                    outcome = Outcome::Lost;
                    break;
                }
                continue;
            }
            // The lock covers only the append, so readers on the main thread wait at most for one
            // period's copy.
            std::lock_guard lock(mutex);
            samples.append(buf.constData(), n * 2);
        }
        // Closed on the worker whatever the outcome, so the device is released before end()
        // finishes joining.
        snd_pcm_close(pcm);
        pcm = nullptr;
        return outcome;
    }
};

AlsaAudioRecorder::AlsaAudioRecorder(QString pcm) : pcm_(std::move(pcm)) { }

AlsaAudioRecorder::~AlsaAudioRecorder()
{
    // alive_ is dropped first so any callback the worker already posted finds it expired and does
    // nothing; end() then stops and joins the worker.
    alive_.reset();
    if (recording_)
        end();
}

bool AlsaAudioRecorder::start()
{
    // A second start while recording returns false and changes nothing.
    if (recording_)
        return false;
    auto capture = std::make_shared<Capture>();
    const int err = openAlsa(pcm_, SND_PCM_STREAM_CAPTURE, SND_PCM_FORMAT_S16_LE, 1, kVoiceSampleRate, &capture->pcm,
                             &capture->period);
    if (err < 0 || capture->wake < 0) {
        // When the device opened but the eventfd failed, the device is closed here, since no
        // worker will close it.
        error_ = err < 0 ? errorOf(err) : AudioError::NoDevice;
        if (err >= 0)
            snd_pcm_close(capture->pcm);
        return false;
    }
    error_ = AudioError::None;
    // Bytes for the allowed length: 5000 ms at 8000 samples a second gives 5000 * 8000 / 1000 * 2
    // = 80000 bytes; 0 leaves the capture unlimited.
    capture->maxBytes = maxDurationMs_ > 0 ? maxDurationMs_ * kVoiceSampleRate / 1000 * 2 : 0;
    capture_ = capture;
    recording_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Only compared, never dereferenced: a callback posted by an older capture finds capture_
    // holding a different object and is dropped.
    Capture* token = capture.get();
    worker_ = std::thread([this, capture, alive, token] {
        const Outcome outcome = capture->run();
        // Stopped only comes from end(), whose caller already cleared recording_, so nothing needs
        // reporting.
        if (outcome == Outcome::Stopped)
            return;
        mainQueue().async([this, alive, token, outcome] {
            if (alive.expired() || !recording_ || capture_.get() != token)
                return;
            // recording_ stays true and the tick keeps reporting the final length until the caller
            // stops.
            if (outcome == Outcome::Ended) {
                // Full: the tick reports the whole length at once.
                if (onTick_)
                    onTick_(elapsedMs(), level());
                return;
            }
            // recording_ stays true after a lost device, so the caller's stop() still returns what
            // was captured up to the failure.
            error_ = AudioError::DeviceLost;
            if (tick_)
                tick_->cancel();
            if (onInterrupted_)
                onInterrupted_();
        });
    });
    // Runs on the main executor, the same thread as the posted callbacks, so onTick_ is never
    // called from the worker.
    tick_ = Clock::shared().schedule(mainExecutor(), kAlsaTickMs, kAlsaTickMs, [this] {
        if (onTick_)
            onTick_(elapsedMs(), level());
    });
    return true;
}

void AlsaAudioRecorder::end()
{
    // Order matters: recording_ is cleared before joining so a callback already posted is dropped,
    // and stop plus wakeUp get the worker out of a blocking poll so join returns. capture_ is
    // kept, so stop() and elapsedMs can still read the samples afterwards.
    recording_ = false;
    if (tick_)
        tick_->cancel();
    tick_.reset();
    capture_->stop = true;
    wakeUp(capture_->wake);
    if (worker_.joinable())
        worker_.join();
}

QByteArray AlsaAudioRecorder::stop()
{
    // Returns a WAVE made by makeWave from every captured sample, or an empty array when not
    // recording or when nothing was captured.
    if (!recording_)
        return {};
    end();
    std::lock_guard lock(capture_->mutex);
    return capture_->samples.isEmpty() ? QByteArray() : makeWave(capture_->samples);
}

void AlsaAudioRecorder::cancel()
{
    if (recording_)
        end();
}

long long AlsaAudioRecorder::elapsedMs() const
{
    // Derived from bytes captured, not from a clock: 16000 bytes are 8000 samples, which at 8000
    // samples a second is 1000 ms. It keeps the final length after stop because capture_ is kept.
    return capture_ ? static_cast<long long>(capture_->size()) / 2 * 1000 / kVoiceSampleRate : 0;
}

double AlsaAudioRecorder::level() const
{
    if (!recording_ || !capture_)
        return 0;
    // A tenth of a second of 16-bit samples: at 8000 samples a second that is 1600 bytes, or fewer
    // right after the start.
    constexpr qsizetype kLastTenth = kVoiceSampleRate / 10 * 2;
    std::lock_guard lock(capture_->mutex);
    const QByteArray& s = capture_->samples;
    return levelOf(s.right(std::min(kLastTenth, s.size())));
}

// ---- player ----------------------------------------------------------------------------

struct AlsaAudioPlayer::Playback {
    // Filled by openAlsa in play() and closed by close() on the worker.
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    QByteArray data;
    int frameBytes = 2;
    int rate = kVoiceSampleRate;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop{false};
    // Written by the worker and read by positionMs on the main thread.
    std::atomic<long long> played{0};  // frames that left the device

    ~Playback()
    {
        if (wake >= 0)
            ::close(wake);
    }

    void notePlayed(long long written)
    {
        // Frames written minus those still queued in the device give the frames heard: 4000
        // written with a delay of 1600 gives 2400. An unreadable delay counts as 0, and the clamp
        // keeps the result between 0 and written.
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0)
            delay = 0;
        played = std::clamp<long long>(written - delay, 0, written);
    }

    // On the worker thread: writes the sound, lets the device play it out, closes it.
    Outcome run()
    {
        const long long total = data.size() / frameBytes;
        long long written = 0;
        // Counts in frames; snd_pcm_writei may take fewer than offered, and the loop carries on
        // from where it stopped.
        while (!stop && written < total) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data.constData() + written * frameBytes,
                                                       static_cast<snd_pcm_uframes_t>(total - written));
            if (n == -EAGAIN) {
                waitForAlsa(pcm, wake);
                continue;
            }
            if (n < 0) {
                // Underruns and suspends recover; a failure snd_pcm_recover cannot handle ends the
                // sound as Lost.
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                    return close(Outcome::Lost);
                continue;
            }
            written += n;
            notePlayed(written);
        }
        if (stop)
            return close(Outcome::Stopped);
        // A sound shorter than the device's buffer has not started by itself.
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm) < 0)
            return close(Outcome::Lost);
        // Waits out what the device still holds, updating played from the remaining delay. A delay
        // of 400 frames at 8000 Hz waits 50 ms, one of 8000 frames waits the 100 ms maximum, and
        // one under 8 frames still waits 1 ms. A delay that reaches 0 or cannot be read ends the
        // loop.
        while (!stop) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
                break;
            played = total - delay;
            // The rest plays on its own; look again within a tenth of a second.
            waitForAlsa(pcm, wake, static_cast<int>(std::clamp<long long>(delay * 1000 / rate, 1, kAlsaTickMs)));
        }
        if (stop)
            return close(Outcome::Stopped);
        // Reported as fully played even when the delay loop ended on a read error.
        played = total;
        return close(Outcome::Ended);
    }

    Outcome close(Outcome outcome)
    {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return outcome;
    }
};

AlsaAudioPlayer::AlsaAudioPlayer(QString pcm) : pcm_(std::move(pcm)) { }

AlsaAudioPlayer::~AlsaAudioPlayer()
{
    // Same order as the recorder: alive_ first so posted callbacks are ignored, then stop() joins
    // the worker.
    alive_.reset();
    stop();
}

bool AlsaAudioPlayer::play(const QByteArray& wave)
{
    WaveFormat f;
    // Data that is not a playable WAVE is rejected before stop(), so a bad call leaves the current
    // sound playing; past this point the previous sound is stopped even if the device then fails
    // to open.
    if (!readWave(wave, &f) || f.durationMs() <= 0)
        return false;
    stop();
    auto playback = std::make_shared<Playback>();
    // Bytes per frame, e.g. 4 for stereo 16-bit; the data is cut to whole frames, so 1003 bytes
    // become 1000.
    playback->frameBytes = f.channels * f.bitsPerSample / 8;
    playback->rate = f.sampleRate;
    playback->data = wave.mid(f.dataOffset, f.dataSize - f.dataSize % playback->frameBytes);
    // readWave accepts only 8- or 16-bit samples, so anything not 8-bit is 16-bit here.
    const snd_pcm_format_t format = f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    const int err =
        openAlsa(pcm_, SND_PCM_STREAM_PLAYBACK, format, f.channels, f.sampleRate, &playback->pcm, &playback->period);
    if (err < 0 || playback->wake < 0) {
        error_ = err < 0 ? errorOf(err) : AudioError::NoDevice;
        if (err >= 0)
            snd_pcm_close(playback->pcm);
        return false;
    }
    error_ = AudioError::None;
    duration_ = f.durationMs();
    playback_ = playback;
    playing_ = true;
    std::weak_ptr<bool> alive = alive_;
    Playback* token = playback.get();
    worker_ = std::thread([this, playback, alive, token] {
        const Outcome outcome = playback->run();
        if (outcome == Outcome::Stopped)
            return;
        mainQueue().async([this, alive, token, outcome] {
            if (alive.expired() || !playing_ || playback_.get() != token)
                return;
            // finish() runs for both outcomes; error_ tells its progress report whether the sound
            // reached its end.
            if (outcome == Outcome::Lost)
                error_ = AudioError::DeviceLost;
            finish();
        });
    });
    tick_ = Clock::shared().schedule(mainExecutor(), kAlsaTickMs, kAlsaTickMs, [this] {
        if (onProgress_)
            onProgress_(positionMs(), duration_);
    });
    return true;
}

void AlsaAudioPlayer::finish()
{
    // Read before stop() because stop() clears playing_, after which positionMs returns 0. On a
    // clean end the last progress shows the full duration; after a lost device it shows where
    // playback stopped.
    const long long at = positionMs();
    stop();
    if (onProgress_)
        onProgress_(error_ == AudioError::None ? duration_ : at, duration_);
    // The handler may delete this player.
    if (auto done = onFinished_)
        done();
}

void AlsaAudioPlayer::stop()
{
    // Also called when idle: with no worker left to join only the flags change, and setting stop
    // on a finished playback has no effect.
    if (tick_)
        tick_->cancel();
    tick_.reset();
    if (playback_) {
        playback_->stop = true;
        wakeUp(playback_->wake);
    }
    if (worker_.joinable())
        worker_.join();
    playing_ = false;
}

long long AlsaAudioPlayer::positionMs() const
{
    if (!playing_ || !playback_)
        return 0;
    // Frames heard times 1000 over the rate, capped at the duration: 4000 frames at 8000 Hz give
    // 500 ms.
    return std::min(duration_, playback_->played.load() * 1000 / playback_->rate);
}

// ---- choice of back end -----------------------------------------------------------

bool alsaDeviceOpens(const QString& pcm, QString* why)
{
    silenceAlsaOnce();
    int err = 0;
    // Playback is tried first, then capture; the first that opens settles it. When both fail, why
    // gets the capture error, the last one tried.
    for (snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
        snd_pcm_t* h = nullptr;
        err = snd_pcm_open(&h, pcm.toLocal8Bit().constData(), stream, SND_PCM_NONBLOCK);
        if (err >= 0) {
            snd_pcm_close(h);
            return true;
        }
    }
    if (why)
        *why = QString::fromLocal8Bit(snd_strerror(err));
    return false;
}

AudioBackEnd chooseAudioBackEnd(const QJsonObject& audio, QString* pcm, QString* why)
{
    // A missing "pcm" gives the device named "default". backEnd "file" skips probing; otherwise
    // the file back end is used only when the device does not open.
    const QString name = audio.value(QLatin1String("pcm")).toString(QStringLiteral("default"));
    if (pcm)
        *pcm = name;
    if (audio.value(QLatin1String("backEnd")).toString() == QLatin1String("file")) {
        if (why)
            *why = QStringLiteral("the file back end, as the settings ask");
        return AudioBackEnd::File;
    }
    QString reason;
    if (alsaDeviceOpens(name, &reason)) {
        if (why)
            *why = QStringLiteral("the ALSA device \"%1\"").arg(name);
        return AudioBackEnd::Device;
    }
    if (why)
        *why = QStringLiteral("the file back end (the ALSA device \"%1\" does not open: %2)").arg(name, reason);
    return AudioBackEnd::File;
}

namespace {

struct AudioChoice {
    AudioBackEnd backEnd = AudioBackEnd::File;
    QString pcm;
};

const AudioChoice& audioChoice()
{
    // Computed on first use, once per process; static initialization keeps concurrent first calls
    // from probing twice. Later changes to the configuration are not seen.
    static const AudioChoice choice = [] {
        AudioChoice c;
        QString why;
        c.backEnd =
            chooseAudioBackEnd(Config::shared().device().value(QLatin1String("audio")).toObject(), &c.pcm, &why);
        qInfo("farmlink: voice is recorded and played through %s", qUtf8Printable(why));
        return c;
    }();
    return choice;
}

}  // namespace

// Both factories hand the same device name to every recorder and player they make.
bool hasAudioDevice() { return audioChoice().backEnd == AudioBackEnd::Device; }

std::unique_ptr<AudioRecorder> makeAudioRecorder()
{
    if (hasAudioDevice())
        return std::make_unique<AlsaAudioRecorder>(audioChoice().pcm);
    return std::make_unique<FileAudioRecorder>();
}

std::unique_ptr<AudioPlayer> makeAudioPlayer()
{
    if (hasAudioDevice())
        return std::make_unique<AlsaAudioPlayer>(audioChoice().pcm);
    return std::make_unique<FileAudioPlayer>();
}

}  // namespace pf
