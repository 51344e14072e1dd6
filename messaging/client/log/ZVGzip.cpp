/*
 * Wraps zlib to build and read gzip streams in memory, growing the output buffer as it goes. The
 * two-byte check in isGzippedData decides whether either direction does any work at all.
 */
#include "messaging/client/log/ZVGzip.h"

#include <cmath>
#include <zlib.h>

namespace {
constexpr int kChunk = 16384;
}

QByteArray ZVGzip::gzipped(const QByteArray& data) { return gzipped(data, -1.0f); }

QByteArray ZVGzip::gzipped(const QByteArray& data, float level)
{
    if (data.isEmpty() || isGzippedData(data))
        return data;
    // A level from 0.0 to 1.0 maps to zlib's 0 to 9 by rounding; for example 0.5 gives lround(4.5)
    // = 5. A negative level picks Z_DEFAULT_COMPRESSION.
    const int zlevel = level < 0 ? Z_DEFAULT_COMPRESSION : int(std::lround(double(level) * 9.0));
    z_stream s{};
    // windowBits 31 is 15 plus 16, which makes zlib write a gzip header and trailer instead of a
    // zlib wrapper.
    if (deflateInit2(&s, zlevel, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    QByteArray out(kChunk, Qt::Uninitialized);
    int rc = Z_OK;
    do {
        if (s.total_out >= uLong(out.size()))
            out.resize(out.size() + kChunk);
        s.next_out = reinterpret_cast<Bytef*>(out.data()) + s.total_out;
        s.avail_out = uInt(out.size() - qsizetype(s.total_out));
        rc = deflate(&s, Z_FINISH);
    } while (rc == Z_OK || (rc == Z_BUF_ERROR && s.avail_out == 0));
    const bool ok = rc == Z_STREAM_END;
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return ok ? out : QByteArray();
}

std::optional<QByteArray> ZVGzip::gunzippedData(const QByteArray& data)
{
    if (data.isEmpty() || !isGzippedData(data))
        return data;
    z_stream s{};
    // 47 is 15 plus 32, which lets inflate detect a gzip or a zlib header by itself.
    if (inflateInit2(&s, 47) != Z_OK)
        return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    QByteArray out(data.size() * 2, Qt::Uninitialized);
    int rc = Z_OK;
    while (true) {
        if (s.total_out >= uLong(out.size()))
            out.resize(out.size() + data.size() / 2 + 1);
        s.next_out = reinterpret_cast<Bytef*>(out.data()) + s.total_out;
        s.avail_out = uInt(out.size() - qsizetype(s.total_out));
        rc = inflate(&s, Z_SYNC_FLUSH);
        if (rc != Z_OK)
            break;
        if (s.avail_in == 0 && s.avail_out != 0)
            break;  // input used up without the stream's end: cut short
    }
    const bool ended = inflateEnd(&s) == Z_OK && rc == Z_STREAM_END;
    if (!ended)
        return std::nullopt;
    out.resize(qsizetype(s.total_out));
    return out;
}

bool ZVGzip::isGzippedData(const QByteArray& data)
{
    return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
}
