#pragma once
// The engine's settings file "ZVConfig.plist" (among the app's resources), read once
// into typed fields with defaults; without the file every field has its default.
// Read-only after construction, so any thread may read it.

#include <QString>
#include <QVariantMap>

class ZVLocalConfiguration {
public:
    // The one instance, reading the file found by settingsFilePath() on first use.
    static const ZVLocalConfiguration& sharedInstance();
    // "ZVConfig.plist" in the first resource folder that has it: the folders of
    // $FARMLINK_RESOURCES (":"-separated), then the project's resources/. Empty when none.
    static QString settingsFilePath();

    // Reads `path`; a missing or unreadable file gives the defaults.
    explicit ZVLocalConfiguration(const QString& path);
    // From a dictionary of sections (what the file holds).
    explicit ZVLocalConfiguration(const QVariantMap& sections);

    int voiceEncodeBitRate() const { return voiceEncodeBitRate_; }  // AMR narrowband mode 0..7
    bool csSuspendWhenLeave() const { return csSuspendWhenLeave_; }
    float imageQuality() const { return imageQuality_; }
    quint64 imageWidth() const { return imageWidth_; }
    quint64 imageHeight() const { return imageHeight_; }
    quint64 thumbnailWidth() const { return thumbnailWidth_; }
    quint64 thumbnailHeight() const { return thumbnailHeight_; }
    float thumbnailQuality() const { return thumbnailQuality_; }
    bool forceKeepAlive() const { return forceKeepAlive_; }
    quint64 maxReconnectTimer() const { return maxReconnectTimer_; }  // seconds
    bool messageReadReceiptEnabled() const { return messageReadReceiptEnabled_; }
    quint64 minMessageReceiveInterval() const { return minMessageReceiveInterval_; }  // ms
    QString fileMessageRelativePath() const { return fileMessageRelativePath_; }

    // The voice mode of a bit rate in bits per second; 5 for any rate not in the table.
    static int voiceModeForBitRate(int bitsPerSecond);

private:
    void read(const QVariantMap& sections);

    int voiceEncodeBitRate_ = 5;
    bool csSuspendWhenLeave_ = true;
    float imageQuality_ = 0.3f;
    quint64 imageWidth_ = 960;
    quint64 imageHeight_ = 960;
    quint64 thumbnailWidth_ = 240;
    quint64 thumbnailHeight_ = 240;
    float thumbnailQuality_ = 0.3f;
    bool forceKeepAlive_ = false;
    quint64 maxReconnectTimer_ = 64;
    bool messageReadReceiptEnabled_ = false;
    quint64 minMessageReceiveInterval_ = 0;
    QString fileMessageRelativePath_ = QStringLiteral("Documents/MyFile");
};
