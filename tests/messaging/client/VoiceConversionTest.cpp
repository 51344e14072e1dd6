// AMR narrowband to WAVE and back: frame finding, modes, 3GP and CAF wrappers, and a
// tone through the real codec.
#include "messaging/client/media/ZVAMRDataConverter.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The six-byte magic that opens an AMR single-channel file. Bytes after a stream's magic therefore
// start at offset 6, which is why `mid(6)` strips a second magic.
const QByteArray kMagic("#!AMR\n");

// The first byte of a frame is its header byte, and the rest is filler.
QByteArray frame(unsigned char header, int size, char fill = 0x11)
{
    QByteArray f(size, fill);
    f[0] = char(header);
    return f;
}

// The defaults build the 32-byte frames that the first decoding row calls 12.2 kbit/s.
QByteArray stream(int frames, unsigned char header = 0x3C, int size = 32)
{
    QByteArray s = kMagic;
    for (int i = 0; i < frames; ++i)
        s += frame(header, size);
    return s;
}

// 16-bit mono samples of a sine.
QByteArray tone(int samples, double hz = 440, double amplitude = 8000)
{
    // The samples are computed at an 8000 Hz rate and an amplitude of 8000 out of 32767. Two
    // little-endian bytes per sample give 320 bytes per 160 samples, which is 20 ms.
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(amplitude * std::sin(2 * M_PI * hz * i / 8000.0)), pcm.data() + 2 * i);
    return pcm;
}

// Root mean square of the 16-bit samples from byte `from` onwards. This lets a caller skip a
// header and the codec's first frames. It returns 0 when no whole sample is left.
double rms(const QByteArray& pcm, qsizetype from)
{
    double sum = 0;
    qsizetype n = 0;
    for (qsizetype i = from; i + 1 < pcm.size(); i += 2, ++n) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + i);
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}
// A 4-byte type, a big-endian 64-bit size, then the content. A given `size` replaces the true
// length so that rows can declare sizes that lie.
QByteArray chunk(const char* type, const QByteArray& content, quint64 size = ~0ULL)
{
    return QByteArray(type, 4) + be64(size == ~0ULL ? quint64(content.size()) : size) + content;
}
// A 28-byte ftyp box followed by an mdat box whose declared size is `boxSize`. For the frames to
// fit exactly, this is 8 header bytes plus the frame bytes.
QByteArray threeGp(const QByteArray& amrFrames, quint32 boxSize)
{
    QByteArray ftyp = be32(28) + "ftyp3gp4" + QByteArray(16, '\0');
    return ftyp + be32(boxSize) + "mdat" + amrFrames;
}

// Each test uses the one shared converter.
const ZVAMRDataConverter& converter() { return ZVAMRDataConverter::sharedAMRDataConverter(); }

// The decoded WAVE has 48 header bytes and 320 bytes per frame, so for example 3248 bytes give 10
// frames. It returns -1 when there is no output.
int framesOf(const std::optional<QByteArray>& wave) { return wave ? int((wave->size() - 48) / 320) : -1; }

TEST(VoiceConversionTest, DecodingFindsEachFrameByItsOwnHeader)
{
    // Three bytes that start no valid frame sit between two runs of five frames. The decoder must
    // resynchronise on the next header and find all ten.
    QByteArray junk = stream(5);
    junk += QByteArray("\xFF\x00\x81", 3);
    junk += stream(5).mid(6);
    // Three 32-byte frames are followed by four 13-byte frames with header 0x04, in one stream
    // under a single magic.
    QByteArray modeChange = stream(3) + stream(4, 0x04, 13).mid(6);
    struct Row {
        const char* name;
        QByteArray input;
        int frames;
    };
    const Row rows[] = {
        {"ten 12.2 kbit/s frames", stream(10), 10},
        {"and a trailing byte", stream(10) + "\x3C", 10},
        {"junk between frames skipped", junk, 10},
        {"a mode change: 3 at 12.2, 4 at 4.75", modeChange, 7},
        {"3GP form", threeGp(stream(4).mid(6), 8 + 4 * 32), 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto wave = converter().decodeAMRToWAVE(row.input);
        ASSERT_TRUE(wave);
        // For example, 10 frames give 48 + 3200 = 3248 bytes. The RIFF size field is the total
        // minus 8, which is 40 + 3200 = 3240.
        EXPECT_EQ(wave->size(), 48 + row.frames * 320);
        EXPECT_EQ(wave->left(4), "RIFF");
        EXPECT_EQ(qFromLittleEndian<quint32>(wave->constData() + 4), quint32(40 + row.frames * 320));
        // Bytes 36 to 43 are four zero bytes followed by "data". The data length then sits at
        // offset 44 and counts the samples only.
        EXPECT_EQ(wave->mid(36, 8), QByteArray("\0\0\0\0data", 8));
        EXPECT_EQ(qFromLittleEndian<quint32>(wave->constData() + 44), quint32(row.frames * 320));
    }
}

TEST(VoiceConversionTest, InputsWithoutFramesOrOutsideTheFormat)
{
    // After the magic comes a header byte that the first row calls mode 15, which has no frame
    // data, followed by filler. No frame can be read from it.
    const QByteArray noData = kMagic + frame(0x7C, 1) + QByteArray(40, 'z');
    struct Row {
        const char* name;
        QByteArray input;
        std::optional<QByteArray> result;
    };
    // Where the expected result is the input itself, the converter hands the bytes back unchanged
    // instead of failing. Empty input, input that is neither AMR nor 3GP, and 3GP boxes whose
    // sizes fall outside the data give nothing.
    const Row rows[] = {
        {"mode 15 at offset 6 comes back unchanged", noData, noData},
        {"a frame cut short comes back unchanged", stream(1).left(20), stream(1).left(20)},
        {"empty", QByteArray(), std::nullopt},
        {"neither AMR nor 3GP", QByteArray(80, 'q'), std::nullopt},
        {"3GP box size past the end", threeGp(stream(2).mid(6), 5000), std::nullopt},
        {"3GP box size below 8", threeGp(stream(2).mid(6), 4), std::nullopt},
        {"3GP first box pointing past the end", be32(0x7FFFFFF0) + "ftyp" + QByteArray(60, '\0'), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(converter().decodeAMRToWAVE(row.input), row.result);
    }
}

TEST(VoiceConversionTest, EncodingFramesAndModes)
{
    // 8000 samples are 16000 bytes, which is 50 frames of 320 bytes. Mode 7 makes 32-byte frames
    // (6 + 1600 bytes), and mode 0 makes 13-byte frames (6 + 650 bytes).
    const QByteArray second = tone(8000);
    struct Row {
        const char* name;
        QByteArray input;
        int mode;
        qsizetype size;
    };
    // 1000 bytes hold three whole 320-byte frames (960 bytes), and the 40 bytes left over are
    // dropped. 100 bytes give the magic alone.
    const Row rows[] = {
        {"mode 7: 32-byte frames", second, 7, 6 + 50 * 32},
        {"mode 0: 13-byte frames", second, 0, 6 + 50 * 13},
        {"1000 bytes give 3 frames", QByteArray(1000, '\x01'), 7, 6 + 3 * 32},
        {"shorter than a frame", QByteArray(100, '\x01'), 7, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto amr = converter().encodeWAVEToAMR(row.input, 1, 16, row.mode);
        ASSERT_TRUE(amr);
        EXPECT_TRUE(amr->startsWith(kMagic));
        EXPECT_EQ(amr->size(), row.size);
    }
    // Empty input is refused outright rather than giving a bare magic.
    EXPECT_FALSE(converter().encodeWAVEToAMR(QByteArray(), 1, 16, 7));
}

TEST(VoiceConversionTest, CafRecordingsStartAfterTheDataChunkHead)
{
    // 1600 samples are 3200 bytes, which is ten 320-byte frames.
    const QByteArray audio = tone(1600);  // 10 frames
    const QByteArray desc = chunk("desc", QByteArray(32, 'd'));
    const QByteArray free = chunk("free", QByteArray(20, 'f'));
    // The data chunk's content starts with four zero bytes before the samples.
    const QByteArray data = chunk("data", QByteArray(4, '\0') + audio);
    struct Row {
        const char* name;
        QByteArray input;
        qsizetype start;
    };
    const QByteArray head = QByteArray("caff", 4) + QByteArray(4, '\0');
    // The start is the offset of the data chunk's head plus its 12 bytes (4 for the type, 8 for
    // the size), which is where the four leading bytes begin. Any other chunk order, a size that
    // runs past the end, a size of 0, a cut chunk head or input that is not a recording gives 0.
    const Row rows[] = {
        {"desc, free, data", head + desc + free + data, (head + desc + free).size() + 12},
        {"another order", head + desc + data + free, 0},
        {"free chunk size past the end", head + desc + chunk("free", QByteArray(20, 'f'), 1ULL << 40) + data, 0},
        {"a chunk of size 0", head + chunk("desc", {}, 0) + free + data, 0},
        {"cut inside a chunk head", head + desc.left(6), 0},
        {"not a recording", audio, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZVAMRDataConverter::cafSamplesStart(row.input), row.start);
    }
    const auto amr = converter().encodeWAVEToAMR(rows[0].input, 1, 16, 7);
    ASSERT_TRUE(amr);
    // Encoding starts at the offset found for the first row, so the four leading bytes are framed
    // with the samples. (4 + 3200) / 320 is 10 frames, giving 6 + 320 = 326 bytes.
    EXPECT_EQ(amr->size(), 6 + ((4 + audio.size()) / 320) * 32);
}

TEST(VoiceConversionTest, AToneSurvivesTheRoundTrip)
{
    const QByteArray pcm = tone(8000 * 2);  // 2 s
    // The encoder is given the header together with the samples, so the expected frame count below
    // divides the whole wave, header included, by 320.
    const QByteArray wave = ZVAMRDataConverter::waveHeader(pcm.size()) + pcm;
    const auto amr = converter().encodeWAVEToAMR(wave, 1, 16, 7);
    ASSERT_TRUE(amr);
    const auto back = converter().decodeAMRToWAVE(*amr);
    ASSERT_TRUE(back);
    EXPECT_EQ(framesOf(back), (wave.size()) / 320);
    // The codec keeps the tone's loudness roughly (after its first frames settle).
    const double original = rms(pcm, 0);
    // The 48-byte output header and the first ten decoded frames are skipped before the loudness
    // is compared.
    const double decoded = rms(*back, 48 + 10 * 320);
    EXPECT_GT(decoded, original * 0.5);
    EXPECT_LT(decoded, original * 1.5);
}

}  // namespace
