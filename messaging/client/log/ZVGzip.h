#pragma once
// gzip compression of the engine's logs (zlib).

#include <QByteArray>

#include <optional>

class ZVGzip {
public:
    // gzipped(data, -1).
    static QByteArray gzipped(const QByteArray& data);
    // `level` 0.0 to 1.0, negative for zlib's default. Empty or already gzipped input
    // comes back unchanged; a compressor that cannot start gives a null array.
    static QByteArray gzipped(const QByteArray& data, float level);
    // Input without the gzip mark comes back unchanged; a stream that is damaged or
    // cut short gives none (never a partial buffer).
    static std::optional<QByteArray> gunzippedData(const QByteArray& data);
    // At least two bytes, 0x1f 0x8b.
    static bool isGzippedData(const QByteArray& data);
};
