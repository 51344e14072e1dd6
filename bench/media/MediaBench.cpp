// Media work of the messaging client: a 60-second recording from WAVE to AMR (the
// configured mode and the highest) and back, and a 4000 x 3000 photo prepared for
// sending (scaled to fit 960 x 960, JPEG at 0.3) or sent at full size (JPEG at 0.925).

#include "bench/support/Reporters.h"
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/media/ZVAMRDataConverter.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Benchmarks the media conversions of the messaging client on synthetic input: a recording is
// encoded to AMR and decoded back, and a photo is compressed to JPEG either scaled or at full
// size. Each benchmark builds its input once, before its timed loop, so that only the conversion
// is measured. The converters are reached through the shared converter instance and the static
// utilities. Byte counts from the last iteration are reported as counters.
QByteArray recording(int seconds)
{
    // 8000 samples per second at 2 bytes each: 60 seconds gives 480,000 samples, or 960,000 bytes
    // of PCM.
    const int samples = 8000 * seconds;
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // A voice-like mix: two tones with a slow swell.
        const double t = i / 8000.0;
        // The peak is (0.6 + 0.4) × (5000 + 2500) = 7500, well inside the qint16 range, so the
        // cast never wraps.
        const double v = (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)) *
                         (5000 * std::sin(2 * M_PI * 220 * t) + 2500 * std::sin(2 * M_PI * 660 * t));
        qToLittleEndian<qint16>(qint16(v), pcm.data() + 2 * i);
    }
    // The header is sized from the PCM byte count and placed in front of the samples.
    return ZVAMRDataConverter::waveHeader(pcm.size()) + pcm;
}

QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(40, 120, 30));
    g.setColorAt(1, QColor(200, 180, 90));
    p.fillRect(image.rect(), g);
    // 400 coloured 60 × 40 boxes, placed by modulo, give the JPEG encoder detail beyond a smooth
    // gradient.
    for (int i = 0; i < 400; ++i)
        p.fillRect((i * 97) % 4000, (i * 61) % 3000, 60, 40, QColor((i * 13) % 255, (i * 29) % 255, (i * 7) % 255));
    return image;
}

void BM_VoiceWaveToAmr60s(benchmark::State& state)
{
    const QByteArray wave = recording(60);
    const int mode = int(state.range(0));
    qsizetype out = 0;
    for (auto _ : state) {
        auto amr = ZVAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(wave, 1, 16, mode);
        // A null result is counted as 0 bytes.
        out = amr ? amr->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["amr_bytes"] = double(out);
}
BENCHMARK(BM_VoiceWaveToAmr60s)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_VoiceAmrToWave60s(benchmark::State& state)
{
    // The AMR input is encoded once, in the mode given by the argument, outside the timed loop.
    const auto amr =
        ZVAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(recording(60), 1, 16, int(state.range(0)));
    for (auto _ : state) {
        auto wave = ZVAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(*amr);
        benchmark::DoNotOptimize(wave);
    }
}
BENCHMARK(BM_VoiceAmrToWave60s)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_PhotoPreparedForSending(benchmark::State& state)
{
    const QImage image = photo();
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto jpeg = ZVUtilities::compressedImageAndScalingSize(image, QSizeF(960, 960), 0.3);
        bytes = jpeg ? jpeg->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_PhotoPreparedForSending)->Unit(benchmark::kMillisecond);

void BM_PhotoFullSize(benchmark::State& state)
{
    const QImage image = photo();
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto jpeg = ZVUtilities::compressedImage(image, 0.925);
        bytes = jpeg ? jpeg->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_PhotoFullSize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // This is set before QGuiApplication is constructed, because the platform plugin is chosen
    // during construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
