#pragma once
// The sound-device back end of Audio.h, through ALSA's user-space library (which also
// reaches PulseAudio and PipeWire through their ALSA devices). A device is opened when a
// recording or a sound starts and closed when it stops or ends: never held while idle.
// The samples move on a worker thread of each recorder or player; the elapsed time, the
// level and the position come from the samples that went through the device, not from
// a clock. A device that fails mid-stream ends the recording (or the sound) with what
// went through.
//
//   pf::AlsaAudioRecorder rec("default");
//   if (!rec.start() && rec.error() == pf::AudioError::Busy) ...

#include "platform/media/Audio.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace pf {

class AlsaAudioRecorder : public AudioRecorder {
public:
    // `pcm`: an ALSA device name ("default", "plughw:1,0", ...).
    explicit AlsaAudioRecorder(QString pcm = QStringLiteral("default"));
    ~AlsaAudioRecorder() override;
    AudioBackEnd backEnd() const override { return AudioBackEnd::Device; }
    // Opens the device for 8 kHz mono 16-bit capture; false with error() NoDevice or Busy.
    bool start() override;
    QByteArray stop() override;
    void cancel() override;
    bool isRecording() const override { return recording_; }
    long long elapsedMs() const override;
    double level() const override;

    struct Capture;

private:
    void end();

    QString pcm_;
    bool recording_ = false;
    std::shared_ptr<Capture> capture_;
    std::thread worker_;
    std::shared_ptr<Timer> tick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AlsaAudioPlayer : public AudioPlayer {
public:
    explicit AlsaAudioPlayer(QString pcm = QStringLiteral("default"));
    ~AlsaAudioPlayer() override;
    AudioBackEnd backEnd() const override { return AudioBackEnd::Device; }
    // Opens the device at the sound's own rate and channels; false for data that is no
    // WAVE, and with error() NoDevice or Busy when the device cannot be had.
    bool play(const QByteArray& wave) override;
    void stop() override;
    bool isPlaying() const override { return playing_; }
    long long positionMs() const override;
    long long durationMs() const override { return duration_; }

    struct Playback;

private:
    void finish();

    QString pcm_;
    bool playing_ = false;
    long long duration_ = 0;
    std::shared_ptr<Playback> playback_;
    std::thread worker_;
    std::shared_ptr<Timer> tick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether `pcm` opens for playback or for capture (closed again at once); `why` gets
// ALSA's reason when it does not.
bool alsaDeviceOpens(const QString& pcm, QString* why = nullptr);

}  // namespace pf
