#pragma once
// QR codes: making one as a picture, reading the codes in a picture.
//
//   QImage code = pf::qr::make("http://example/x", 200);   // 200 x 200, grey, sharp modules
//   for (const pf::qr::Found& f : pf::qr::read(picture)) use(f.text, f.corners);

#include <QByteArray>
#include <QImage>
#include <QPolygonF>
#include <QString>

#include <vector>

namespace pf::qr {

// A code of `text` (error correction level M, one module of quiet zone all round)
// scaled to at most `side` pixels by a whole-or-fractional factor with no interpolation:
// an 8-bit grey picture holding only black and white. Null for an empty or too long text.
QImage make(const QByteArray& text, int side);

struct Found {
    QString text;       // the code's bytes read as UTF-8
    QPolygonF corners;  // where it lies in the picture, in pixels
};

// Every QR code found in `picture`, in the order the reader finds them.
std::vector<Found> read(const QImage& picture);

}  // namespace pf::qr
