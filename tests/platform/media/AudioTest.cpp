/*
 * Tests the wave helpers and the file-backed audio classes. makeWave and readWave must round-trip,
 * and readWave must refuse malformed input. FileAudioRecorder and FileAudioPlayer run on a
 * ScopedFakeClock, so each test moves time by hand and then checks ticks, elapsed ms and the bytes
 * produced. The recorder loops its sample; the player keeps every wave it was given. The last test
 * checks that, with no device present, the factories build the File back end.
 */
#include "platform/media/Audio.h"

#include "platform/foundation/Clock.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Packs each sample as two little-endian bytes.
QByteArray pcmOf(std::initializer_list<qint16> samples)
{
    QByteArray b;
    for (qint16 s : samples) {
        char c[2];
        qToLittleEndian(s, c);
        b.append(c, 2);
    }
    return b;
}

TEST(WaveTest, ReadsWhatItWritesAndRefusesOtherData)
{
    // makeWave defaults to 8 kHz mono 16-bit, so 1600 bytes is 800 samples, which is 100 ms.
    const QByteArray wave = pf::makeWave(QByteArray(1600, '\1'));
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(wave, &f));
    EXPECT_EQ(f.sampleRate, 8000);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.bitsPerSample, 16);
    // The canonical header is 44 bytes, so the samples start there.
    EXPECT_EQ(f.dataOffset, 44);
    EXPECT_EQ(f.dataSize, 1600);
    EXPECT_EQ(f.durationMs(), 100);

    struct Case {
        const char* name;
        QByteArray data;
    };
    // Cut at 36 bytes, the buffer ends right after the fmt chunk.
    QByteArray noData = wave.left(36);  // header without the data chunk
    QByteArray notPcm = wave;
    // Offset 20 holds the format code in a canonical header; any code other than PCM is refused.
    notPcm[20] = 3;  // float samples
    QByteArray hugeChunk = wave;
    // Bytes 16 to 19 are the little-endian fmt chunk size, set here to 0x7fffffff.
    hugeChunk[16] = '\xff';  // the fmt chunk claims more than the file holds
    hugeChunk[17] = '\xff';
    hugeChunk[18] = '\xff';
    hugeChunk[19] = '\x7f';
    const Case bad[] = {{"empty", {}},
                        {"amr", QByteArray("#!AMR\n") + QByteArray(40, '\0')},
                        {"no data chunk", noData},
                        {"not pcm", notPcm},
                        {"chunk past the end", hugeChunk},
                        {"riff of another kind", QByteArray("RIFF\0\0\0\0AVI ", 12)}};
    for (const Case& c : bad)
        EXPECT_FALSE(pf::readWave(c.data, &f)) << c.name;

    // Header plus half the data: the wave is still accepted, and dataSize is clipped to the 800
    // bytes present.
    QByteArray truncated = pf::makeWave(QByteArray(1600, '\1')).left(44 + 800);
    ASSERT_TRUE(pf::readWave(truncated, &f));
    EXPECT_EQ(f.dataSize, 800) << "a cut file plays what it holds";
}

TEST(WaveTest, VoiceSampleIsStableSpeechLengthAudio)
{
    const QByteArray& a = pf::voiceSample();
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(a, &f));
    EXPECT_EQ(f.sampleRate, 8000);
    EXPECT_GT(f.durationMs(), 2000);
    EXPECT_LT(f.durationMs(), 5000);
    // Each call returns the same buffer.
    EXPECT_EQ(&a, &pf::voiceSample());
    // If every byte after the header were zero, the zero count would equal the data length.
    EXPECT_NE(a.mid(44).count('\0'), a.size() - 44) << "the sample is not silence";
}

class FileAudioTest : public ::testing::Test {
protected:
    pf::ScopedFakeClock clock;
};

TEST_F(FileAudioTest, RecorderHearsTheSampleAtRealTimePace)
{
    // 0.25 s of a sample, heard over and over.
    const QByteArray sample = pf::makeWave(QByteArray(4000, '\x10'));
    // 4000 bytes is 250 ms; the recorder loops the sample for as long as the clock runs.
    pf::FileAudioRecorder rec(sample);
    std::vector<long long> ticks;
    std::vector<double> levels;
    rec.setOnTick([&](long long ms, double level) {
        ticks.push_back(ms);
        levels.push_back(level);
    });
    ASSERT_TRUE(rec.start());
    EXPECT_FALSE(rec.start()) << "one recording at a time";
    clock->advance(650);
    EXPECT_EQ(rec.elapsedMs(), 650);
    // One tick per 100 ms, so 650 ms gives six.
    EXPECT_EQ(ticks, (std::vector<long long>{100, 200, 300, 400, 500, 600}));
    EXPECT_GT(levels.back(), 0.0);
    const QByteArray wave = rec.stop();
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(wave, &f));
    EXPECT_EQ(f.durationMs(), 650);
    // 650 ms × 16 bytes is 10400 bytes, all 0x10 because the looped sample is constant.
    EXPECT_EQ(wave.mid(44), QByteArray(650 * 16, '\x10'));
    EXPECT_FALSE(rec.isRecording());
    clock->advance(500);
    EXPECT_EQ(ticks.size(), 6u) << "no ticks after stop";
    EXPECT_EQ(rec.elapsedMs(), 650);
    EXPECT_TRUE(rec.stop().isEmpty()) << "stopping twice gives nothing";
}

TEST_F(FileAudioTest, RecorderCancelAndRestart)
{
    // Four samples is half a millisecond, which loops many times over.
    pf::FileAudioRecorder rec(pf::makeWave(pcmOf({1000, -1000, 1000, -1000})));
    int ticks = 0;
    rec.setOnTick([&](long long, double) { ++ticks; });
    ASSERT_TRUE(rec.start());
    clock->advance(300);
    rec.cancel();
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(rec.elapsedMs(), 300);
    // Cancel drops the audio but keeps elapsed at 300.
    EXPECT_TRUE(rec.stop().isEmpty()) << "a cancelled recording is dropped";
    clock->advance(300);
    // Ticks at 100, 200 and 300 ms, and none after the cancel.
    EXPECT_EQ(ticks, 3);

    ASSERT_TRUE(rec.start()) << "a new recording after a cancel";
    clock->advance(120);
    EXPECT_EQ(rec.elapsedMs(), 120);
    const QByteArray wave = rec.stop();
    // 120 ms is 1920 bytes, plus the 44-byte header.
    EXPECT_EQ(wave.size(), 44 + 120 * 16);
    EXPECT_EQ(wave.mid(44, 8), pcmOf({1000, -1000, 1000, -1000})) << "heard from the sample's start";
}

TEST_F(FileAudioTest, RecorderHearsNothingPastItsLengthLimit)
{
    pf::FileAudioRecorder rec(pf::makeWave(QByteArray(1600, '\x10')));
    rec.setMaxDurationMs(500);
    std::vector<long long> ticks;
    rec.setOnTick([&](long long ms, double) { ticks.push_back(ms); });
    ASSERT_TRUE(rec.start());
    // Moving past the limit clamps elapsed and the last tick to 500.
    clock->advance(700);
    EXPECT_EQ(rec.elapsedMs(), 500);
    EXPECT_EQ(ticks.back(), 500);
    pf::WaveFormat f;
    ASSERT_TRUE(pf::readWave(rec.stop(), &f));
    EXPECT_EQ(f.durationMs(), 500);
    EXPECT_EQ(rec.elapsedMs(), 500);
}

TEST_F(FileAudioTest, RecorderGivesNothingForNoTimeAndSilenceForAnUnusableSample)
{
    pf::FileAudioRecorder rec;
    ASSERT_TRUE(rec.start());
    EXPECT_TRUE(rec.stop().isEmpty());

    // A stereo sample is not used: 100 ms gives 1600 zero bytes of mono and a level of 0.
    pf::FileAudioRecorder stereo(pf::makeWave(QByteArray(400, '\x7f'), 8000, 2));
    ASSERT_TRUE(stereo.start());
    clock->advance(100);
    EXPECT_EQ(stereo.level(), 0.0);
    EXPECT_EQ(stereo.stop().mid(44), QByteArray(1600, '\0'));
}

TEST_F(FileAudioTest, PlayerPlaysOnTheClockAndRecordsWhatItPlayed)
{
    pf::FileAudioPlayer player;
    std::vector<long long> progress;
    int finished = 0;
    player.setOnProgress([&](long long pos, long long) { progress.push_back(pos); });
    player.setOnFinished([&] { ++finished; });
    // 4000 bytes is 250 ms.
    const QByteArray wave = pf::makeWave(QByteArray(250 * 16, '\2'));  // 250 ms
    ASSERT_TRUE(player.play(wave));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.durationMs(), 250);
    // At 240 ms it is still playing; the last 10 ms ends it.
    clock->advance(240);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(player.positionMs(), 240);
    clock->advance(10);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player.isPlaying());
    // Progress comes every 100 ms, plus a final report at 250.
    EXPECT_EQ(progress, (std::vector<long long>{100, 200, 250}));
    ASSERT_EQ(player.played().size(), 1u);
    EXPECT_EQ(player.played()[0], wave);
    clock->advance(1000);
    EXPECT_EQ(finished, 1);
}

TEST_F(FileAudioTest, PlayerStopAndReplaceAndRefusal)
{
    pf::FileAudioPlayer player;
    int finished = 0;
    player.setOnFinished([&] { ++finished; });
    // 16000 bytes is 1 s, and 3200 bytes is 0.2 s.
    const QByteArray first = pf::makeWave(QByteArray(16000, '\1'));  // 1 s
    const QByteArray second = pf::makeWave(QByteArray(3200, '\2'));  // 0.2 s
    ASSERT_TRUE(player.play(first));
    clock->advance(300);
    // Playing again replaces the first sound, so the first never reports finished.
    ASSERT_TRUE(player.play(second)) << "a new sound replaces the playing one";
    clock->advance(200);
    EXPECT_EQ(finished, 1) << "only the second ends";
    clock->advance(1000);
    EXPECT_EQ(finished, 1);

    ASSERT_TRUE(player.play(first));
    clock->advance(100);
    // stop gives no finished call and resets the position to 0.
    player.stop();
    clock->advance(2000);
    EXPECT_EQ(finished, 1) << "stop gives no finished call";
    EXPECT_EQ(player.positionMs(), 0);

    EXPECT_FALSE(player.play("#!AMR\n1234567890"));
    EXPECT_FALSE(player.play(pf::makeWave({})));
    // Refused waves are not recorded; played holds first, second and first again.
    EXPECT_EQ(player.played().size(), 3u);
}

TEST_F(FileAudioTest, PlayerMayBeDeletedWhenItFinishes)
{
    auto* player = new pf::FileAudioPlayer;
    bool done = false;
    player->setOnFinished([&] {
        done = true;
        // The callback deletes the player, so the test passes only if the player does nothing with
        // itself after calling it.
        delete player;
    });
    ASSERT_TRUE(player->play(pf::makeWave(QByteArray(1600, '\1'))));
    clock->advance(200);
    EXPECT_TRUE(done);
}

TEST(AudioBackEndTest, WithoutADeviceTheFileBackEndServes)
{
    // This test environment has no audio device, so both factories pick File.
    ASSERT_FALSE(pf::hasAudioDevice());
    EXPECT_EQ(pf::makeAudioRecorder()->backEnd(), pf::AudioBackEnd::File);
    EXPECT_EQ(pf::makeAudioPlayer()->backEnd(), pf::AudioBackEnd::File);
}

}  // namespace
