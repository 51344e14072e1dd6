// The kit's voice recorder on a sound device without hardware (tests/support/alsa): what
// the microphone heard goes out as AMR that decodes to the same sound and plays back
// whole; a microphone that goes away or is busy is told.

#include "chatkit/ChatViewsKitMedia.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/media/ZVAMRDataConverter.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AlsaAudio.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/alsa/AlsaTestDevices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cmath>

namespace {

// `ms` of a 250 Hz tone at `amplitude` (0: silence), 8 kHz mono 16-bit.
QByteArray tone(long long ms, double amplitude)
{
    QByteArray b;
    for (long long i = 0; i < ms * 8; ++i) {
        char two[2];
        qToLittleEndian(static_cast<qint16>(std::lround(amplitude * std::sin(2 * M_PI * 250 * i / 8000.0))), two);
        b.append(two, 2);
    }
    return b;
}

// Loudness (RMS, full scale 1) of the samples from `fromMs` to `toMs`.
double rms(const QByteArray& pcm, long long fromMs, long long toMs)
{
    double sum = 0;
    long long n = 0;
    for (long long i = fromMs * 8; i < toMs * 8 && (i + 1) * 2 <= pcm.size(); ++i, ++n) {
        const double s = qFromLittleEndian<qint16>(pcm.constData() + i * 2) / 32768.0;
        sum += s * s;
    }
    return n ? std::sqrt(sum / n) : 0;
}

class KitVoiceDeviceTest : public KitTest {
protected:
    struct Sent {
        QByteArray wave;
        qint64 seconds;
    };
    // The kit's voice input on the test microphone.
    void makeInput()
    {
        auto recorder = std::make_unique<pf::AlsaAudioRecorder>("mic");
        recorder_ = recorder.get();
        input = std::make_unique<ChatViewsKitVoiceInput>(std::move(recorder), [this](const QByteArray& wave, qint64 s) {
            sent.push_back({wave, s});
        });
    }
    void TearDown() override
    {
        input.reset();
        KitTest::TearDown();
    }

    AlsaTestDevices devices;
    std::unique_ptr<ChatViewsKitVoiceInput> input;
    pf::AudioRecorder* recorder_ = nullptr;
    std::vector<Sent> sent;
};

TEST_F(KitVoiceDeviceTest, ARecordingGoesOutAsTheSoundTheMicrophoneHeard)
{
    ASSERT_TRUE(devices.openMicPipe());
    makeInput();
    // Speech-like: a loud stretch, a pause, a softer stretch.
    const QByteArray said = tone(1000, 12000) + tone(600, 0) + tone(900, 6000);
    input->press();
    ASSERT_TRUE(input->isRecording());
    ASSERT_TRUE(devices.feed(said));
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return recorder_->elapsedMs() == 2500 && input->level() > 0; }, 20000));
    input->release();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].seconds, 3);

    // What travels is AMR; decoded, it is the sound that was heard.
    auto voice = ZVVoiceMessage::messageWithAudio(sent[0].wave, sent[0].seconds);
    const QJsonObject body = QJsonDocument::fromJson(voice->encode().value_or(QByteArray())).object();
    const QByteArray amr = QByteArray::fromBase64(body.value("content").toString().toLatin1());
    ASSERT_TRUE(amr.startsWith("#!AMR\n"));
    const QByteArray decoded = ZVAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(amr).value_or(QByteArray());
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(decoded, &f));
    EXPECT_EQ(f.sampleRate, 8000);
    EXPECT_LE(std::abs(f.durationMs() - 2500), 20) << "within one frame: " << f.durationMs();
    const QByteArray heard = decoded.mid(f.dataOffset, f.dataSize);
    struct Stretch {
        long long from, to;
        double inRms;  // the input's loudness there
    };
    // Away from the edges, where the codec's delay blurs them.
    const Stretch stretches[] = {
        {100, 900, 12000 / 32768.0 / std::sqrt(2.0)}, {1150, 1450, 0}, {1700, 2400, 6000 / 32768.0 / std::sqrt(2.0)}};
    for (const Stretch& s : stretches) {
        const double got = rms(heard, s.from, s.to);
        if (s.inRms > 0) {
            EXPECT_GT(got, s.inRms * 0.5) << s.from << ".." << s.to;
            EXPECT_LT(got, s.inRms * 1.5) << s.from << ".." << s.to;
        } else {
            EXPECT_LT(got, 0.01) << s.from << ".." << s.to;
        }
    }

    // Played back, every decoded sample reaches the speaker.
    pf::AlsaAudioPlayer player("speaker");
    bool finished = false;
    player.setOnFinished([&] { finished = true; });
    ASSERT_TRUE(player.play(decoded));
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return finished; }, 20000));
    EXPECT_EQ(devices.spoken(), heard);
}

TEST_F(KitVoiceDeviceTest, AMicrophoneThatGoesAwaySendsWhatItHeardAndSaysSo)
{
    struct Row {
        const char* name;
        long long heardMs;              // the input ends there
        std::optional<qint64> seconds;  // what is sent
    };
    const Row rows[] = {
        {"long enough: sent", 1500, 2},
        {"too short: dropped", 600, std::nullopt},
    };
    for (const Row& r : rows) {
        sent.clear();
        ui::ProgressHUD::dismiss();
        const QByteArray said = tone(r.heardMs, 9000);
        ASSERT_TRUE(AlsaTestDevices::write(devices.micInput(), said));
        makeInput();
        input->press();
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return !input->isRecording(); }, 20000)) << r.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitVoiceInput::kFailed) << r.name;
        EXPECT_TRUE(input->hint().isEmpty()) << r.name;
        ASSERT_EQ(sent.size(), r.seconds ? 1u : 0u) << r.name;
        if (r.seconds) {
            EXPECT_EQ(sent[0].seconds, *r.seconds) << r.name;
            EXPECT_EQ(sent[0].wave, pf::makeWave(said)) << r.name;
        }
        input->release();
        EXPECT_EQ(sent.size(), r.seconds ? 1u : 0u) << r.name << ": letting go sends nothing more";
    }
}

TEST_F(KitVoiceDeviceTest, ABusyMicrophoneSaysSo)
{
    ASSERT_TRUE(devices.openMicPipe());
    pf::AlsaAudioRecorder other("mic");
    ASSERT_TRUE(other.start());
    makeInput();
    input->press();
    EXPECT_FALSE(input->isRecording());
    EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitVoiceInput::kBusy);
    EXPECT_TRUE(input->hint().isEmpty());

    other.cancel();
    input->press();
    EXPECT_TRUE(input->isRecording()) << "once the other program lets go";
    input->move(true);
    input->release();
    EXPECT_TRUE(sent.empty());
}

}  // namespace
