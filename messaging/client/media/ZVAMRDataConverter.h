#pragma once
// Voice conversion with opencore-amr narrowband: AMR (storage form, or the AMR track of
// a 3GP file) to a 48-byte-header WAVE, and WAVE or a recorder's CAF file to AMR at the
// configured mode. Every frame is decoded by its own header's mode; box and chunk sizes
// are checked against the input, so nothing outside it is read. Stateless: each call
// makes and ends its own codec, so calls from several threads do not interfere.

#include <QByteArray>

#include <optional>

class ZVAMRDataConverter {
public:
    static constexpr int kFrameSamples = 160;
    static constexpr int kFrameBytes = 320;  // 160 16-bit samples
    static constexpr int kWaveHeaderBytes = 48;

    static ZVAMRDataConverter& sharedAMRDataConverter();

    // WAVE, the AMR itself when it holds no frame, or none.
    std::optional<QByteArray> decodeAMRToWAVE(const QByteArray& data) const;
    // AMR in storage form at the configured mode, or none.
    std::optional<QByteArray> encodeWAVEToAMR(const QByteArray& data, int channels, int bitsPerSample) const;
    // As above at `mode` (0..7).
    std::optional<QByteArray> encodeWAVEToAMR(const QByteArray& data, int channels, int bitsPerSample, int mode) const;

    // Size of a frame with this header byte (header included), 0 for no speech frame.
    static int frameSize(unsigned char header);
    static QByteArray waveHeader(qint64 dataBytes);
    // The AMR stream of a 3GP file, none when the input is not one or its boxes do not fit.
    static std::optional<QByteArray> amrOf3gp(const QByteArray& data);
    // Where the samples of a CAF recording start; 0 for anything else.
    static qsizetype cafSamplesStart(const QByteArray& data);
};
