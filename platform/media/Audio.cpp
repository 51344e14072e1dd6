/*
 * Builds and parses WAVE data and measures sound level for both audio back ends, and implements
 * the file back end, which stands in for a sound device with clock timers instead of samples
 * moving through hardware. The file recorder returns slices of a looped sample whose length
 * follows wall-clock time since start(). The file player accepts any playable WAVE, keeps it in
 * played_, and reports progress and its end from timers on the main executor. Timer callbacks
 * capture this, so stop() and the destructors cancel them.
 */
#include "platform/media/Audio.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

constexpr long long kTickMs = 100;
// At 8000 samples a second this is 16 bytes per millisecond; heard() converts every millisecond
// count with it.
constexpr qsizetype kBytesPerMs = kVoiceSampleRate * 2 / 1000;  // mono 16-bit

void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

// Read little-endian at a byte offset; callers check that the bytes exist first.
quint32 get32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 get16(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }

long long now() { return Clock::shared().nowMs(); }

}  // namespace

long long WaveFormat::durationMs() const
{
    // 16000 data bytes at 8000 Hz, mono, 16-bit make 16000 bytes a second and 1000 ms. A zero
    // rate, channel count or sample width gives 0, which play() treats as not playable.
    const long long bytesPerSecond = static_cast<long long>(sampleRate) * channels * (bitsPerSample / 8);
    return bytesPerSecond > 0 ? dataSize * 1000 / bytesPerSecond : 0;
}

QByteArray makeWave(const QByteArray& pcm, int sampleRate, int channels)
{
    // Always writes the 44-byte header of 16-bit integer PCM; the RIFF size counts everything
    // after its own 8 bytes, hence 36 plus the data.
    QByteArray b;
    b.reserve(44 + pcm.size());
    b.append("RIFF");
    put32(b, static_cast<quint32>(36 + pcm.size()));
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, static_cast<quint16>(channels));
    put32(b, static_cast<quint32>(sampleRate));
    put32(b, static_cast<quint32>(sampleRate * channels * 2));
    put16(b, static_cast<quint16>(channels * 2));
    put16(b, 16);
    b.append("data");
    put32(b, static_cast<quint32>(pcm.size()));
    b.append(pcm);
    return b;
}

bool readWave(const QByteArray& wave, WaveFormat* format)
{
    // Stops at the first data chunk and requires a PCM fmt chunk before it; chunks of other names
    // are skipped. The data size is clipped to the bytes actually present, so a truncated file
    // still plays what it holds.
    if (wave.size() < 12 || !wave.startsWith("RIFF") || wave.mid(8, 4) != "WAVE")
        return false;
    WaveFormat f;
    bool haveFormat = false;
    qsizetype at = 12;
    // Chunks: 4-byte name, 4-byte size, content padded to an even length.
    while (at + 8 <= wave.size()) {
        const QByteArray name = wave.mid(at, 4);
        const quint32 size = get32(wave, at + 4);
        const qsizetype body = at + 8;
        if (name == "fmt ") {
            if (size < 16 || body + 16 > wave.size() || get16(wave, body) != 1)
                return false;
            f.channels = get16(wave, body + 2);
            f.sampleRate = static_cast<int>(get32(wave, body + 4));
            f.bitsPerSample = get16(wave, body + 14);
            haveFormat = f.channels > 0 && f.sampleRate > 0 && (f.bitsPerSample == 8 || f.bitsPerSample == 16);
            if (!haveFormat)
                return false;
        } else if (name == "data") {
            if (!haveFormat)
                return false;
            f.dataOffset = body;
            f.dataSize = std::min<qsizetype>(size, wave.size() - body);
            if (format)
                *format = f;
            return true;
        }
        // A size larger than the whole array is refused before it is used to step forward.
        if (size > static_cast<quint32>(wave.size()))
            return false;
        // Steps over the body and its pad byte: a 5-byte chunk at offset 12 puts the next one at
        // 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    return false;
}

const QByteArray& voiceSample()
{
    // Syllables of a gliding voice-like tone (a fundamental with two overtones under a
    // smooth envelope), short pauses between them: about 3.2 s.
    static const QByteArray wave = [] {
        struct Syllable {
            double startHz, endHz;
            int ms;
        };
        const Syllable words[] = {{180, 220, 260}, {230, 170, 220}, {0, 0, 120},     {200, 240, 300}, {160, 150, 240},
                                  {0, 0, 200},     {210, 180, 280}, {190, 230, 260}, {0, 0, 150},     {220, 160, 360},
                                  {0, 0, 300},     {170, 200, 280}, {0, 0, 240}};
        QByteArray pcm;
        double phase = 0;
        // Entries starting at 0 Hz are pauses written as zero samples. Within a syllable the pitch
        // moves linearly from startHz to endHz, the phase carries over between syllables so the
        // wave does not jump, and the sine envelope is 0 at both ends. The three weights sum to
        // 0.92, so peaks stay near 18400, inside the 16-bit range.
        for (const Syllable& s : words) {
            const int n = s.ms * kVoiceSampleRate / 1000;
            for (int i = 0; i < n; ++i) {
                double v = 0;
                if (s.startHz > 0) {
                    const double t = static_cast<double>(i) / n;
                    const double hz = s.startHz + (s.endHz - s.startHz) * t;
                    phase += 2 * M_PI * hz / kVoiceSampleRate;
                    const double envelope = std::sin(M_PI * t);
                    v = envelope * (0.55 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase));
                }
                put16(pcm, static_cast<quint16>(static_cast<qint16>(std::lround(v * 20000))));
            }
        }
        return makeWave(pcm);
    }();
    return wave;
}

// ---- file recorder ----------------------------------------------------------------

FileAudioRecorder::FileAudioRecorder(QByteArray sample)
{
    // An empty sample falls back to voiceSample(). A sample that is not a WAVE or has another
    // rate, channel count or width leaves pcm_ empty, and heard() then returns silence; kept data
    // is trimmed to an even byte count so it holds whole samples.
    if (sample.isEmpty())
        sample = voiceSample();
    WaveFormat f;
    // Only the recorded format can be heard; anything else is silence.
    if (readWave(sample, &f) && f.sampleRate == kVoiceSampleRate && f.channels == 1 && f.bitsPerSample == 16)
        pcm_ = sample.mid(f.dataOffset, f.dataSize & ~qsizetype(1));
}

FileAudioRecorder::~FileAudioRecorder()
{
    // The tick's callback holds this, so it is cancelled before the object goes.
    if (tick_)
        tick_->cancel();
}

bool FileAudioRecorder::start()
{
    // A second start while recording returns false; elapsed time counts from the clock at this
    // call.
    if (recording_)
        return false;
    recording_ = true;
    startedAt_ = now();
    stoppedAfter_ = 0;
    tick_ = Clock::shared().schedule(mainExecutor(), kTickMs, kTickMs, [this] {
        if (onTick_)
            onTick_(elapsedMs(), level());
    });
    return true;
}

void FileAudioRecorder::end()
{
    // Read before recording_ is cleared, since elapsedMs only consults the clock while recording.
    stoppedAfter_ = elapsedMs();
    recording_ = false;
    if (tick_)
        tick_->cancel();
    tick_.reset();
}

QByteArray FileAudioRecorder::stop()
{
    if (!recording_)
        return {};
    end();
    const QByteArray pcm = heard(0, stoppedAfter_);
    // Zero elapsed time gives no bytes, and stop() then returns an empty array rather than a
    // header-only WAVE.
    return pcm.isEmpty() ? QByteArray() : makeWave(pcm);
}

void FileAudioRecorder::cancel()
{
    if (recording_)
        end();
}

long long FileAudioRecorder::elapsedMs() const
{
    if (!recording_)
        return stoppedAfter_;
    const long long ms = now() - startedAt_;
    // Capped at maxDurationMs_ when set: the recording keeps running but its length stops growing.
    return maxDurationMs_ > 0 ? std::min(ms, maxDurationMs_) : ms;
}

QByteArray FileAudioRecorder::heard(long long fromMs, long long toMs) const
{
    QByteArray out;
    // Loops pcm_ from the start of the recording: with 16 bytes per ms and a 1000-byte pcm_,
    // fromMs 100 starts at 1600 % 1000 = 600, and a 1600-byte request copies 400, then 1000, then
    // 200 bytes.
    const qsizetype want = std::max<long long>(0, toMs - fromMs) * kBytesPerMs;
    if (pcm_.isEmpty()) {
        out.fill('\0', want);
        return out;
    }
    out.reserve(want);
    qsizetype at = (fromMs * kBytesPerMs) % pcm_.size();
    while (out.size() < want) {
        const qsizetype n = std::min(want - out.size(), pcm_.size() - at);
        out.append(pcm_.constData() + at, n);
        at = (at + n) % pcm_.size();
    }
    return out;
}

double FileAudioRecorder::level() const
{
    if (!recording_)
        return 0;
    // The level covers the last tick's worth of sound, or less in the first 100 ms.
    const long long to = elapsedMs();
    return levelOf(heard(std::max(0LL, to - kTickMs), to));
}

double levelOf(const QByteArray& pcm)
{
    // Root mean square of the signed samples scaled to full range, tripled and capped at 1: a
    // steady 0.2 of full scale reads 0.6, a steady 0.4 reads 1.0. A trailing odd byte is ignored,
    // and no samples read 0.
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s = static_cast<qint16>(get16(pcm, i * 2)) / 32768.0;
        sum += s * s;
    }
    return std::min(1.0, std::sqrt(sum / n) * 3);
}

// ---- file player --------------------------------------------------------------------

FileAudioPlayer::FileAudioPlayer() = default;

FileAudioPlayer::~FileAudioPlayer() { stop(); }

bool FileAudioPlayer::play(const QByteArray& wave)
{
    WaveFormat f;
    // A rejected WAVE leaves the current sound untouched; an accepted one replaces it.
    if (!readWave(wave, &f) || f.durationMs() <= 0)
        return false;
    stop();
    played_.push_back(wave);
    playing_ = true;
    startedAt_ = now();
    duration_ = f.durationMs();
    tick_ = Clock::shared().schedule(mainExecutor(), kTickMs, kTickMs, [this] {
        if (onProgress_)
            onProgress_(positionMs(), duration_);
    });
    // Scheduled with a period of 0; its own stop() cancels both timers before onFinished_ runs.
    end_ = Clock::shared().schedule(mainExecutor(), duration_, 0, [this] {
        if (onProgress_)
            onProgress_(duration_, duration_);
        stop();
        if (onFinished_)
            onFinished_();
    });
    return true;
}

void FileAudioPlayer::stop()
{
    // Also called when idle; cancelling and resetting both timers keeps their callbacks from
    // running on a stopped or destroyed player.
    for (auto* t : {&tick_, &end_}) {
        if (*t)
            (*t)->cancel();
        t->reset();
    }
    playing_ = false;
}

long long FileAudioPlayer::positionMs() const
{
    if (!playing_)
        return 0;
    // Wall-clock time since play(), capped at the duration.
    return std::min(duration_, now() - startedAt_);
}

}  // namespace pf
