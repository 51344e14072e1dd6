/*
 * Turns text into a QR code picture through libqrencode and finds the QR codes in a picture
 * through zbar. make encodes at level M and paints each dark module as one pixel of a small grey
 * picture with a white border. It then scales that picture up with smoothing off. read converts
 * the picture to 8-bit grey and copies its rows into a packed buffer. A scanner limited to QR
 * codes then reports each symbol's text and corner points.
 */
#include "platform/media/QRCode.h"

#include <QPainter>
#include <qrencode.h>

#include <cstring>
#include <memory>
#include <zbar.h>

namespace pf::qr {

namespace {
// Width of the white border, in modules, added on each side of the code.
constexpr int kQuietModules = 1;
}

QImage make(const QByteArray& text, int side)
{
    if (text.isEmpty() || side <= 0)
        return {};
    // The unique_ptr frees the code with QRcode_free on every return path. Version 0 lets
    // libqrencode pick the smallest version that fits, and a null result, for example for text too
    // long for any version, gives a null picture.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width + 2 * kQuietModules;
    QImage small(modules, modules, QImage::Format_Grayscale8);
    small.fill(255);
    // Only bit 0 of each data byte is read; it is set for a dark module.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                small.setPixel(x + kQuietModules, y + kQuietModules, qRgb(0, 0, 0));
    // For example, a 21-module code plus two quiet modules is 23 wide, and side 200 gives a factor
    // of about 8.70. px comes out at 200, or one less when the floating product rounds down.
    const double factor = double(side) / modules;
    const int px = int(modules * factor);
    QImage out(px, px, QImage::Format_Grayscale8);
    out.fill(255);
    QPainter p(&out);
    // With smoothing and antialiasing off, each module becomes a block of whole output pixels, so
    // the picture stays pure black and white even at a fractional factor.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.scale(factor, factor);
    p.drawImage(QPointF(0, 0), small);
    p.end();
    return out;
}

std::vector<Found> read(const QImage& picture)
{
    std::vector<Found> found;
    if (picture.isNull())
        return found;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    // zbar wants packed rows; the picture's may be padded.
    QByteArray data(qsizetype(w) * h, '\0');
    for (int y = 0; y < h; ++y)
        std::memcpy(data.data() + qsizetype(y) * w, grey.constScanLine(y), size_t(w));
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    // Every symbology is switched off and then QR alone is switched on, so other barcodes in the
    // picture are never reported.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    // Y800 means one grey byte per pixel. The null cleanup handler leaves the buffer owned by
    // `data`, which outlives the zbar image.
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, unsigned(w), unsigned(h));
    zbar::zbar_image_set_data(image, data.constData(), unsigned(data.size()), nullptr);
    // A result of zero (nothing found) or a negative result (an error) goes straight to cleanup
    // and returns an empty list.
    if (zbar::zbar_scan_image(scanner, image) > 0) {
        for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image); s; s = zbar::zbar_symbol_next(s)) {
            if (zbar::zbar_symbol_get_type(s) != zbar::ZBAR_QRCODE)
                continue;
            Found f;
            f.text = QString::fromUtf8(zbar::zbar_symbol_get_data(s), int(zbar::zbar_symbol_get_data_length(s)));
            const unsigned n = zbar::zbar_symbol_get_loc_size(s);
            for (unsigned i = 0; i < n; ++i)
                f.corners << QPointF(zbar::zbar_symbol_get_loc_x(s, i), zbar::zbar_symbol_get_loc_y(s, i));
            found.push_back(std::move(f));
        }
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace pf::qr
