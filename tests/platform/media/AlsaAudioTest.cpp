// The ALSA back end on devices without hardware (tests/support/alsa): what the device
// hears is what the recorder gives, a busy or vanished device is told, the length limit
// comes from the samples, the player writes every sample at the sound's own rate.

#include "platform/media/AlsaAudio.h"

#include "platform/foundation/MainQueue.h"
#include "tests/support/alsa/AlsaTestDevices.h"

#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// `ms` of a 300 Hz tone (or silence), 8 kHz mono 16-bit.
QByteArray tone(long long ms, double amplitude = 12000, int rate = pf::kVoiceSampleRate, int channels = 1)
{
    // n = ms*rate/1000 frames, each written once per channel as little-endian 16-bit. For example,
    // 1000 ms at 8000 Hz mono gives 8000 frames, which is 16000 bytes.
    QByteArray b;
    const long long n = ms * rate / 1000;
    for (long long i = 0; i < n; ++i) {
        // Frame i of a 300 Hz sine, scaled by amplitude and rounded; an amplitude of 0 gives
        // silence.
        const auto s = static_cast<qint16>(std::lround(amplitude * std::sin(2 * M_PI * 300 * i / rate)));
        for (int c = 0; c < channels; ++c) {
            char two[2];
            qToLittleEndian(s, two);
            b.append(two, 2);
        }
    }
    return b;
}

QByteArray samplesOf(const QByteArray& wave)
{
    pf::WaveFormat f;
    // Keeps only the data chunk, so comparisons ignore the header; a buffer that is not a readable
    // wave gives an empty result.
    return pf::readWave(wave, &f) ? wave.mid(f.dataOffset, f.dataSize) : QByteArray();
}

class AlsaAudioTest : public ::testing::Test {
protected:
    // The fixture sets up the test ALSA devices fresh for each test.
    AlsaTestDevices devices;
};

TEST_F(AlsaAudioTest, RecorderGivesWhatTheDeviceHeardAndLetsTheDeviceGoOnStop)
{
    // The mic pipe must be open before start so the recorder has an input to read.
    ASSERT_TRUE(devices.openMicPipe());
    pf::AlsaAudioRecorder rec("mic");
    EXPECT_EQ(rec.backEnd(), pf::AudioBackEnd::Device);
    std::vector<double> levels;
    rec.setOnTick([&](long long, double level) { levels.push_back(level); });
    ASSERT_TRUE(rec.start()) << int(rec.error());
    // A second start while recording fails.
    EXPECT_FALSE(rec.start()) << "one recording at a time";

    // 2.5 s in total: tone, half a second of silence, then tone; at 16 bytes per ms that is 40000
    // bytes.
    const QByteArray said = tone(1000) + tone(500, 0) + tone(1000);
    ASSERT_TRUE(devices.feed(said));
    // Waits up to 20000 for all 2500 ms to be consumed and for at least one tick to arrive.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return rec.elapsedMs() == 2500 && !levels.empty(); }, 20000))
        << "elapsed " << rec.elapsedMs();
    EXPECT_GT(rec.level(), 0.2) << "the last tenth of a second is the tone";
    EXPECT_GT(levels.back(), 0.0);

    const QByteArray wave = rec.stop();
    EXPECT_FALSE(rec.isRecording());
    // The recorded samples must match what was fed, byte for byte.
    EXPECT_EQ(samplesOf(wave), said);
    EXPECT_EQ(rec.elapsedMs(), 2500) << "frozen at stop";
    EXPECT_EQ(rec.error(), pf::AudioError::None);

    // The device was let go: the mic, which has one user at a time, opens again.
    pf::AlsaAudioRecorder again("mic");
    // Opening "mic" again works only because stop released it.
    ASSERT_TRUE(again.start()) << int(again.error());
    ASSERT_TRUE(devices.feed(tone(100)));
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return again.elapsedMs() == 100; }, 20000));
    // tone(100) is deterministic, so equal bytes show that none of the earlier 2500 ms carried
    // over.
    EXPECT_EQ(samplesOf(again.stop()), tone(100)) << "a new recording starts empty";
}

TEST_F(AlsaAudioTest, ABusyDeviceIsToldAndServesOnceFree)
{
    ASSERT_TRUE(devices.openMicPipe());
    pf::AlsaAudioRecorder holder("mic");
    ASSERT_TRUE(holder.start());
    pf::AlsaAudioRecorder rec("mic");
    // A second user of the held mic fails with Busy and does not record.
    EXPECT_FALSE(rec.start());
    EXPECT_EQ(rec.error(), pf::AudioError::Busy);
    EXPECT_FALSE(rec.isRecording());
    // cancel releases the device, so the next start succeeds and clears the error.
    holder.cancel();
    EXPECT_TRUE(rec.start()) << "free again once the other lets go";
    EXPECT_EQ(rec.error(), pf::AudioError::None);
    rec.cancel();

    // An unknown PCM name gives NoDevice.
    pf::AlsaAudioRecorder absent("nosuchdevice");
    EXPECT_FALSE(absent.start());
    EXPECT_EQ(absent.error(), pf::AudioError::NoDevice);
}

TEST_F(AlsaAudioTest, AVanishingDeviceEndsTheRecordingWithWhatItHeard)
{
    // The input ends after 0.7 s: the device goes away as an unplugged one does.
    const QByteArray said = tone(700);
    // The input is written as a file rather than fed through the pipe; reading past its end looks
    // like a lost device.
    ASSERT_TRUE(AlsaTestDevices::write(devices.micInput(), said));
    pf::AlsaAudioRecorder rec("mic");
    int interrupted = 0;
    rec.setOnInterrupted([&] { ++interrupted; });
    ASSERT_TRUE(rec.start());
    // onInterrupted fires once; the error is DeviceLost and elapsed equals the 700 ms heard.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return interrupted > 0; }, 20000));
    EXPECT_EQ(rec.error(), pf::AudioError::DeviceLost);
    EXPECT_EQ(rec.elapsedMs(), 700);
    // stop still returns everything heard before the loss.
    EXPECT_EQ(samplesOf(rec.stop()), said);
    EXPECT_EQ(interrupted, 1);

    // Stopped, the device is free again.
    ASSERT_TRUE(AlsaTestDevices::write(devices.micInput(), tone(200)));
    // Restarting the same recorder clears the error. The 200 ms input runs out again, so a second
    // interruption follows.
    ASSERT_TRUE(rec.start());
    EXPECT_EQ(rec.error(), pf::AudioError::None);
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return interrupted > 1; }, 20000));
    EXPECT_EQ(samplesOf(rec.stop()), tone(200));
}

TEST_F(AlsaAudioTest, TheLengthLimitIsCountedInSamplesHeard)
{
    // ALSA's file plug-in hears a minute and a second as fast as it is read: the
    // recording ends at 60 s of sound, however little time went by.
    const QByteArray tape = tone(61000) + tone(1000, 0);
    ASSERT_TRUE(AlsaTestDevices::write(devices.tapeInput(), tape));
    pf::AlsaAudioRecorder rec("tape");
    rec.setMaxDurationMs(60000);
    std::vector<long long> ticks;
    rec.setOnTick([&](long long ms, double) { ticks.push_back(ms); });
    ASSERT_TRUE(rec.start());
    // The tick at exactly 60000 marks the limit being reached.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return !ticks.empty() && ticks.back() == 60000; }, 20000));
    EXPECT_TRUE(rec.isRecording()) << "ending is the caller's, at the tick";
    const QByteArray wave = rec.stop();
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(wave, &f));
    EXPECT_EQ(f.durationMs(), 60000);
    // 60000 ms at 16 bytes per ms is 960000 bytes, which is the first part of the tape.
    EXPECT_EQ(samplesOf(wave), tape.left(60000 * 16));
}

TEST_F(AlsaAudioTest, PlayerWritesEverySampleAtTheSoundsOwnRate)
{
    struct Row {
        const char* name;
        int rate;
        int channels;
        long long ms;
    };
    // Each row is a different rate and channel count, so the test can check that nothing is
    // resampled or remixed.
    const Row rows[] = {
        {"a recorded voice", 8000, 1, 1500},
        {"a wide-band voice", 16000, 1, 400},
        {"stereo", 44100, 2, 250},
    };
    for (const Row& r : rows) {
        // A new player for each row keeps callbacks and counters from carrying over.
        pf::AlsaAudioPlayer player("speaker");
        EXPECT_EQ(player.backEnd(), pf::AudioBackEnd::Device);
        int finished = 0;
        long long lastPosition = -1;
        player.setOnFinished([&] { ++finished; });
        player.setOnProgress([&](long long pos, long long) { lastPosition = pos; });
        const QByteArray pcm = tone(r.ms, 9000, r.rate, r.channels);
        ASSERT_TRUE(player.play(pf::makeWave(pcm, r.rate, r.channels))) << r.name << " " << int(player.error());
        // The duration comes from the wave header and must equal the ms the tone was built for.
        EXPECT_EQ(player.durationMs(), r.ms) << r.name;
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return finished > 0; }, 20000)) << r.name;
        EXPECT_FALSE(player.isPlaying()) << r.name;
        EXPECT_EQ(lastPosition, r.ms) << r.name;
        EXPECT_EQ(player.error(), pf::AudioError::None) << r.name;
        // spoken() holds the bytes the speaker device received; they must equal pcm exactly.
        EXPECT_EQ(devices.spoken(), pcm) << r.name;
        // One more drain checks that no late second finished call arrives.
        EXPECT_TRUE(pf::drainMainQueue());
        EXPECT_EQ(finished, 1) << r.name;
    }
}

TEST_F(AlsaAudioTest, PlayerRefusesWhatIsNoSoundAndTellsAMissingDevice)
{
    pf::AlsaAudioPlayer player("speaker");
    // Neither is a playable wave (one is another format, one is empty), and both are refused
    // before the device is opened.
    EXPECT_FALSE(player.play("#!AMR\n1234567890"));
    EXPECT_FALSE(player.play(pf::makeWave({})));
    EXPECT_TRUE(devices.spoken().isEmpty()) << "nothing opened the device";

    pf::AlsaAudioPlayer absent("nosuchdevice");
    EXPECT_FALSE(absent.play(pf::makeWave(tone(100))));
    EXPECT_EQ(absent.error(), pf::AudioError::NoDevice);
    EXPECT_FALSE(absent.isPlaying());
}

TEST(AudioChoiceTest, TheDeviceServesWhenItOpensUnlessTheSettingsAskForFiles)
{
    struct Row {
        const char* name;
        bool devices;  // the test devices are there, "default" among them
        QJsonObject setting;
        pf::AudioBackEnd expected;
        const char* pcm;
    };
    // The last two rows fall back to File: a named device that is absent keeps its name, and a
    // machine with no devices keeps "default".
    const Row rows[] = {
        {"a default device", true, {}, pf::AudioBackEnd::Device, "default"},
        {"a named device", true, {{"pcm", "speaker"}}, pf::AudioBackEnd::Device, "speaker"},
        {"files asked for", true, {{"backEnd", "file"}}, pf::AudioBackEnd::File, "default"},
        {"a named device that is not there", true, {{"pcm", "nosuchdevice"}}, pf::AudioBackEnd::File, "nosuchdevice"},
        {"a machine without sound", false, {}, pf::AudioBackEnd::File, "default"},
    };
    for (const Row& r : rows) {
        // optional, so the row for a machine without sound runs with no test devices at all.
        std::optional<AlsaTestDevices> devices;
        if (r.devices)
            devices.emplace();
        QString pcm, why;
        EXPECT_EQ(pf::chooseAudioBackEnd(r.setting, &pcm, &why), r.expected) << r.name << ": " << why.toStdString();
        EXPECT_EQ(pcm, r.pcm) << r.name;
        // why must explain the choice in every case.
        EXPECT_FALSE(why.isEmpty()) << r.name;
    }
}

}  // namespace
