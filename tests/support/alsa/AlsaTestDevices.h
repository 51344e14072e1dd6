#pragma once
// Sound devices without hardware, for tests of the ALSA back end: an ALSA configuration
// in a temporary folder, named by ALSA_CONFIG_PATH while the object lives (the previous
// value comes back after). All samples are 8 kHz mono 16-bit, raw.
//   "mic"      hears micInput() through a test plug-in: a regular file at once, ending
//              as an unplugged device does; a pipe (openMicPipe) when feed() writes.
//              One user at a time: a second open says EBUSY.
//   "tape"     ALSA's own file plug-in over a null device: hears tapeInput() as fast as
//              it is read, and past its end whatever the null device gives.
//   "speaker"  ALSA's own file plug-in: writes what it plays to speakerOutput().
//   "default"  capture from "mic", playback to "speaker".

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class AlsaTestDevices {
public:
    AlsaTestDevices();
    ~AlsaTestDevices();
    AlsaTestDevices(const AlsaTestDevices&) = delete;
    AlsaTestDevices& operator=(const AlsaTestDevices&) = delete;

    QString micInput() const { return dir_.filePath("mic.raw"); }
    QString tapeInput() const { return dir_.filePath("tape.raw"); }
    QString speakerOutput() const { return dir_.filePath("speaker.raw"); }
    // Writes a file; false when it cannot.
    static bool write(const QString& path, const QByteArray& data);
    // What the speaker was given (empty before anything played).
    QByteArray spoken() const;

    // Makes the mic's input a pipe kept open by the test: the mic hears what feed()
    // writes (whole 20 ms periods), and fails as unplugged once closeMicPipe() ran.
    bool openMicPipe();
    bool feed(const QByteArray& pcm);
    void closeMicPipe();

private:
    QTemporaryDir dir_;
    QByteArray previousConfig_;
    bool hadConfig_ = false;
    int pipe_ = -1;
};
