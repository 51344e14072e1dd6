/*
 * Converts voice between AMR narrowband and 16-bit 8 kHz PCM. decodeAMRToWAVE brings the input
 * into storage form (magic plus frames), unwrapping a 3GP track through amrOf3gp. It then steps
 * through the frames with frameSize, decodes each one to 160 samples and puts waveHeader in front.
 * encodeWAVEToAMR skips a CAF header found by cafSamplesStart, reduces each frame to mono 16-bit
 * and encodes it at the clamped mode. Each call creates and ends its own codec handle.
 */
#include "messaging/client/media/ZVAMRDataConverter.h"

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/log/ZVLogger.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace {
// Never destroyed: voice is converted on the media threads, exit included.
const QByteArray& kMagic = *new QByteArray("#!AMR\n");
// Frame sizes in bytes, including the one header byte, indexed by mode 0..7.
constexpr int kSizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};

quint32 be32(const QByteArray& d, qsizetype at) { return qFromBigEndian<quint32>(d.constData() + at); }

void putLE32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putLE16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
}  // namespace

ZVAMRDataConverter& ZVAMRDataConverter::sharedAMRDataConverter()
{
    static ZVAMRDataConverter converter;
    return converter;
}

int ZVAMRDataConverter::frameSize(unsigned char header)
{
    // F bit clear, mode in bits 3..6, the padding bits clear.
    if (header & 0x83)
        return 0;
    // Example: header 0x3C passes the mask and gives mode 7, so 32 bytes. Header 0x44 gives mode
    // 8, so 0.
    const int mode = (header >> 3) & 0x0F;
    return mode <= 7 ? kSizes[mode] : 0;
}

QByteArray ZVAMRDataConverter::waveHeader(qint64 dataBytes)
{
    QByteArray h;
    h.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 48 header bytes minus 8 give 40,
    // plus the data.
    putLE32(h, quint32(40 + dataBytes));
    h.append("WAVE");
    h.append("fmt ");
    // A 20-byte fmt body: PCM tag 1, one channel, 8000 Hz, byte rate 16000 (8000 × 2), block align
    // 2, 16 bits, then a 32-bit zero that fills out the declared 20.
    putLE32(h, 20);
    putLE16(h, 1);
    putLE16(h, 1);
    putLE32(h, 8000);
    putLE32(h, 16000);
    putLE16(h, 2);
    putLE16(h, 16);
    putLE32(h, 0);
    h.append("data");
    putLE32(h, quint32(dataBytes));
    return h;
}

std::optional<QByteArray> ZVAMRDataConverter::amrOf3gp(const QByteArray& data)
{
    // "ftyp" must be the type of the first box, at offset 4. Inputs of 49 bytes or fewer give
    // none.
    if (data.size() <= 49 || data.mid(4, 4) != "ftyp")
        return std::nullopt;
    const quint32 first = be32(data, 0);
    // The track box is taken to follow the first box: its size rounded down to a multiple of 4, or
    // offset 16 when that size is under 20. For example, a first size of 28 puts the track at 28.
    const qsizetype at = first < 20 ? 16 : qsizetype(first & ~quint32(3));
    if (at < 0 || at + 8 > data.size())
        return std::nullopt;
    const quint32 length = be32(data, at);
    // A length under 8, or one that runs past the input, gives none: at offset 28 a length of 1000
    // needs at least 1028 bytes.
    if (length < 8 || qint64(at) + qint64(length) > data.size())
        return std::nullopt;
    // The box's 8-byte header is skipped and its payload follows the magic as raw frames.
    return kMagic + data.mid(at + 8, qsizetype(length) - 8);
}

std::optional<QByteArray> ZVAMRDataConverter::decodeAMRToWAVE(const QByteArray& input) const
{
    if (input.isEmpty())
        return std::nullopt;
    QByteArray data = input;
    if (!data.startsWith(kMagic)) {
        if (auto track = amrOf3gp(data))
            data = *track;
        else
            zvLog(QStringLiteral("not android 3gp"), 2);
    }
    if (!data.startsWith(kMagic))
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype end = data.size();
    qsizetype pos = kMagic.size();
    // fits gives a frame's size only when its header byte is inside the data and the whole frame
    // fits; otherwise 0.
    auto fits = [&](qsizetype at) {
        const int size = at < end ? frameSize(bytes[at]) : 0;
        return size > 0 && at + size <= end ? size : 0;
    };
    // When no complete first frame exists, the input is returned unchanged instead of a WAVE.
    if (end - pos < 2 || fits(pos) == 0)
        return data;

    void* decoder = Decoder_Interface_init();
    QByteArray samples;
    unsigned char frame[32];
    short out[kFrameSamples];
    int count = 0;
    while (pos < end) {
        const int size = fits(pos);
        if (size == 0) {
            // Invalid headers, mode 8 and above, and a truncated tail are stepped over one byte at
            // a time.
            ++pos;  // not a frame header here: skip a byte
            continue;
        }
        // The buffer is cleared so bytes from a longer earlier frame are not passed on.
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, bytes + pos, size_t(size));
        Decoder_Interface_Decode(decoder, frame, out, 0);
        // Each frame adds 320 bytes: 50 frames give 16,000 bytes, one second at 8000 Hz.
        samples.append(reinterpret_cast<const char*>(out), kFrameBytes);
        ++count;
        pos += size;
    }
    zvLog(QStringLiteral("frame = %1").arg(count), 2);
    Decoder_Interface_exit(decoder);
    return waveHeader(qint64(count) * kFrameBytes) + samples;
}

qsizetype ZVAMRDataConverter::cafSamplesStart(const QByteArray& data)
{
    // Expects the "desc", "free" and "data" chunks in that order after the 8-byte file header.
    // Each chunk has a 4-byte type and an 8-byte big-endian size. Any other layout gives 0, and
    // the input is then read as raw PCM from byte 0.
    if (!data.startsWith("caff"))
        return 0;
    qsizetype pos = 8;
    for (const char* expected : {"desc", "free", "data"}) {
        if (pos + 12 > data.size() || data.mid(pos, 4) != expected)
            return 0;
        const quint64 size = qFromBigEndian<quint64>(data.constData() + pos + 4);
        if (size == 0)
            return 0;
        // The data chunk's size is not compared with the input; the samples run to the end of the
        // bytes.
        if (qstrcmp(expected, "data") == 0)
            return pos + 12;
        // Checked before the step: at pos 8, a desc size of 32 moves to 52 only when the bytes are
        // there.
        if (size > quint64(data.size() - pos - 12))
            return 0;
        pos += 12 + qsizetype(size);
    }
    return 0;
}

std::optional<QByteArray> ZVAMRDataConverter::encodeWAVEToAMR(const QByteArray& data, int channels,
                                                              int bitsPerSample) const
{
    return encodeWAVEToAMR(data, channels, bitsPerSample, ZVLocalConfiguration::sharedInstance().voiceEncodeBitRate());
}

std::optional<QByteArray> ZVAMRDataConverter::encodeWAVEToAMR(const QByteArray& data, int channels, int bitsPerSample,
                                                              int mode) const
{
    // An empty non-null array passes here and is then rejected below, because start 0 is not below
    // size 0.
    if (data.isNull())
        return std::nullopt;
    if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16))
        return std::nullopt;
    const qsizetype start = cafSamplesStart(data);
    // start equals the size when the data chunk header ends the file, leaving no samples.
    if (start >= data.size())
        return std::nullopt;
    // Out-of-range modes are clamped, so 9 becomes 7.
    mode = std::clamp(mode, 0, 7);
    QByteArray out = kMagic;
    void* encoder = Encoder_Interface_init(0);
    // Input bytes per frame: stereo 16-bit takes 2 × 2 × 160 = 640, mono 8-bit takes 160.
    const qsizetype frameBytes = qsizetype(channels) * (bitsPerSample / 8) * kFrameSamples;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    short speech[kFrameSamples];
    unsigned char encoded[64];
    // A trailing partial frame is not encoded.
    for (qsizetype pos = start; data.size() - pos >= frameBytes && data.size() - pos >= kFrameBytes;
         pos += frameBytes) {
        const unsigned char* f = in + pos;
        for (int i = 0; i < kFrameSamples; ++i) {
            if (bitsPerSample == 8) {
                // 8-bit values are multiplied by 128, so 200 becomes 25600. For stereo only the
                // first byte of each pair is read.
                speech[i] = short(f[channels == 1 ? i : 2 * i] * 128);
            } else if (channels == 1) {
                speech[i] = qFromLittleEndian<qint16>(f + 2 * i);
            } else {
                const int a = qFromLittleEndian<qint16>(f + 4 * i);
                const int b = qFromLittleEndian<qint16>(f + 4 * i + 2);
                // 16-bit stereo is averaged: 1000 and -200 give 400.
                speech[i] = short((a + b) >> 1);
            }
        }
        const int n = Encoder_Interface_Encode(encoder, Mode(mode), speech, encoded, 0);
        // A frame the encoder reports no bytes for is left out.
        if (n > 0)
            out.append(reinterpret_cast<const char*>(encoded), n);
    }
    Encoder_Interface_exit(encoder);
    return out;
}
