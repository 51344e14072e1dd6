/*
 * Draws PNG pictures carrying QR codes: a camera frame sized to the capture device's field, with a
 * profile address coded at its centre, and two album cards. Each card has a 240-pixel code on a
 * white square in a coloured 480 by 640 picture. The functions return false when a directory or
 * file cannot be written.
 */
#include "tools/sandbox/CodePictures.h"

#include "platform/media/CaptureDevice.h"
#include "platform/media/QRCode.h"

#include <QDir>
#include <QImage>
#include <QPainter>

namespace sandbox {

namespace {

QImage card(const QByteArray& text, QColor background)
{
    QImage img(480, 640, QImage::Format_RGB32);
    img.fill(background);
    const QImage code = pf::qr::make(text, 240);
    QPainter p(&img);
    // The 260 white square at (110,170) leaves a 10-pixel margin round a 240 code drawn at
    // (120,180).
    p.fillRect(QRect(110, 170, 260, 260), Qt::white);
    p.drawImage(120, 180, code);
    p.end();
    return img;
}

}  // namespace

QString profileAddress(const QString& base, const QString& uid)
{
    return base + QStringLiteral("index.php?app=wap&mod=Profile&act=index&uid=") + uid;
}

bool writeCameraFrame(const QString& path, const QString& pageBase)
{
    // The stand-in camera's own field in size and code size: the scanner reads only a
    // code inside its square, which the frame's middle fills.
    constexpr int width = pf::CaptureDevice::kFieldWidth, height = pf::CaptureDevice::kFieldHeight;
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(70, 90, 70));
    QPainter p(&img);
    p.fillRect(QRect(0, 430, width, height - 430), QColor(95, 125, 80));
    const QImage code =
        pf::qr::make(profileAddress(pageBase, QStringLiteral("10000003")).toUtf8(), pf::CaptureDevice::kFieldCodeSide);
    // Centred in the field; the white square extends 10 pixels beyond each side of the code.
    const QPoint at((width - code.width()) / 2, (height - code.height()) / 2);
    p.fillRect(QRect(at - QPoint(10, 10), code.size() + QSize(20, 20)), Qt::white);
    p.drawImage(at, code);
    p.end();
    return img.save(path, "PNG");
}

bool writeAlbumPictures(const QString& dir, const QString& pageBase)
{
    if (!QDir().mkpath(dir))
        return false;
    // Named as the album names its pictures.
    const QImage page = card(profileAddress(pageBase, QStringLiteral("10000002")).toUtf8(), QColor(200, 170, 90));
    const QImage text = card(QStringLiteral("玉米种子 郑单958 批次20260301").toUtf8(), QColor(90, 140, 190));
    // With &&, the second picture is not written once the first save fails.
    return page.save(QDir(dir).filePath(QStringLiteral("IMG_20260101080000_c0de0001.png")), "PNG") &&
           text.save(QDir(dir).filePath(QStringLiteral("IMG_20260101080100_c0de0002.png")), "PNG");
}

}  // namespace sandbox
