#pragma once
// Voice recording and playback. Recordings are 8 kHz mono 16-bit WAVE, what the voice
// converter turns into AMR. Two back ends stand behind one interface: the machine's
// sound device through ALSA (AlsaAudio.h) and a file back end that "hears" a sample at
// real-time pace and "plays" on pf::Clock, recording what it played. makeAudioRecorder
// and makeAudioPlayer choose one at run time. Every callback runs on the main queue.
//
//   auto rec = pf::makeAudioRecorder();
//   rec->setOnTick([&](long long ms, double level) { meter->show(ms, level); });
//   rec->setMaxDurationMs(60000);
//   rec->setOnInterrupted([&] { send(rec->stop()); tell(rec->error()); });
//   if (!rec->start()) tell(rec->error());
//   ...
//   QByteArray wave = rec->stop();     // empty when nothing was recorded
//   auto player = pf::makeAudioPlayer();
//   player->setOnFinished([] { ... });
//   player->play(wave);                // false for data that is no WAVE

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pf {

class Timer;

// The one format recorded here.
constexpr int kVoiceSampleRate = 8000;

struct WaveFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    qsizetype dataOffset = 0;  // where the samples start
    qsizetype dataSize = 0;    // bytes of samples (cut to what the data holds)
    long long durationMs() const;
};

// A RIFF/WAVE file around 16-bit PCM samples.
QByteArray makeWave(const QByteArray& pcm, int sampleRate = kVoiceSampleRate, int channels = 1);
// The format of a RIFF/WAVE file with PCM samples; false for anything else.
bool readWave(const QByteArray& wave, WaveFormat* format);

// The project's own voice sample: a few seconds of spoken-like tones (syllables with
// pauses), 8 kHz mono 16-bit WAVE. Made on first use, always the same bytes.
const QByteArray& voiceSample();

enum class AudioBackEnd { Device, File };

// Why a device could not be used.
enum class AudioError {
    None,
    NoDevice,   // absent or refusing to open
    Busy,       // another program holds it
    DeviceLost  // went away while in use
};

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    virtual AudioBackEnd backEnd() const = 0;
    // Starts a new recording; false when one is running or no input can be opened.
    virtual bool start() = 0;
    // Ends the recording: the WAVE of what was heard (empty when nothing was).
    virtual QByteArray stop() = 0;
    // Ends the recording and drops it.
    virtual void cancel() = 0;
    virtual bool isRecording() const = 0;
    // Milliseconds since start (frozen at stop or cancel).
    virtual long long elapsedMs() const = 0;
    // Loudness of the last tenth of a second, 0 to 1.
    virtual double level() const = 0;
    // Called every 100 ms while recording with the elapsed time and the level.
    void setOnTick(std::function<void(long long elapsedMs, double level)> fn) { onTick_ = std::move(fn); }
    // The recording takes no sound past this length (0: no limit); the tick that follows
    // reports the full length. Set before start.
    void setMaxDurationMs(long long ms) { maxDurationMs_ = ms; }
    // The device went away mid-recording: the recording holds what was heard until then
    // (stop() gives it) and error() says DeviceLost.
    void setOnInterrupted(std::function<void()> fn) { onInterrupted_ = std::move(fn); }
    // Why the last start failed or the last recording was interrupted (None otherwise).
    AudioError error() const { return error_; }

protected:
    std::function<void(long long, double)> onTick_;
    std::function<void()> onInterrupted_;
    long long maxDurationMs_ = 0;
    AudioError error_ = AudioError::None;
};

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual AudioBackEnd backEnd() const = 0;
    // Plays WAVE data from its start, stopping what played before; false (nothing
    // plays) for data that is no WAVE or holds no samples.
    virtual bool play(const QByteArray& wave) = 0;
    // Stops without the finished call.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Played and whole length of the current sound, in milliseconds.
    virtual long long positionMs() const = 0;
    virtual long long durationMs() const = 0;
    // Every 100 ms while playing, with the position.
    void setOnProgress(std::function<void(long long positionMs, long long durationMs)> fn)
    {
        onProgress_ = std::move(fn);
    }
    // When a sound has played to its end (also when the device went away before it).
    void setOnFinished(std::function<void()> fn) { onFinished_ = std::move(fn); }
    // Why the last play could not start or ended early (None otherwise).
    AudioError error() const { return error_; }

protected:
    std::function<void(long long, long long)> onProgress_;
    std::function<void()> onFinished_;
    AudioError error_ = AudioError::None;
};

// The file back end.
class FileAudioRecorder : public AudioRecorder {
public:
    // Hears `sample` (a WAVE; the voice sample when empty) from its start, over and over.
    explicit FileAudioRecorder(QByteArray sample = {});
    ~FileAudioRecorder() override;
    AudioBackEnd backEnd() const override { return AudioBackEnd::File; }
    bool start() override;
    QByteArray stop() override;
    void cancel() override;
    bool isRecording() const override { return recording_; }
    long long elapsedMs() const override;
    double level() const override;

private:
    QByteArray heard(long long fromMs, long long toMs) const;
    void end();

    QByteArray pcm_;  // the sample's 8 kHz mono samples
    bool recording_ = false;
    long long startedAt_ = 0;
    long long stoppedAfter_ = 0;
    std::shared_ptr<Timer> tick_;
};

class FileAudioPlayer : public AudioPlayer {
public:
    FileAudioPlayer();
    ~FileAudioPlayer() override;
    AudioBackEnd backEnd() const override { return AudioBackEnd::File; }
    bool play(const QByteArray& wave) override;
    void stop() override;
    bool isPlaying() const override { return playing_; }
    long long positionMs() const override;
    long long durationMs() const override { return duration_; }
    // Every sound that was started, in order (what a test listens to).
    const std::vector<QByteArray>& played() const { return played_; }

private:
    bool playing_ = false;
    long long startedAt_ = 0;
    long long duration_ = 0;
    std::vector<QByteArray> played_;
    std::shared_ptr<Timer> tick_;
    std::shared_ptr<Timer> end_;
};

// Loudness of 16-bit mono samples, 0 to 1 (a loud voice is about a third of full scale).
double levelOf(const QByteArray& pcm);

// Which back end serves, from the settings file's "device"/"audio" object:
//   { "backEnd": "file" }      the file back end, whatever the machine has;
//   { "pcm": "plughw:1,0" }    the ALSA device to use (default: ALSA's "default").
// The ALSA back end serves when that device opens for playback or capture; otherwise the
// file back end does. `why` tells what was found.
AudioBackEnd chooseAudioBackEnd(const QJsonObject& audio, QString* pcm, QString* why);
// The choice for this process: made on first use from the settings, logged once.
bool hasAudioDevice();
// A recorder and a player of the chosen back end.
std::unique_ptr<AudioRecorder> makeAudioRecorder();
std::unique_ptr<AudioPlayer> makeAudioPlayer();

}  // namespace pf
