#pragma once
// Seconds of 8 kHz mono 16-bit sound, as a WAVE file: what a voice message is made from.

#include <QByteArray>
#include <QtEndian>

namespace fakemsg {

inline QByteArray waveOf(int seconds)
{
    const QByteArray pcm(8000 * 2 * seconds, '\x11');
    QByteArray wav("RIFF");
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    return wav + pcm;
}

}  // namespace fakemsg
