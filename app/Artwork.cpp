/*
 * Paints its pictures with QPainter from shapes and numbers in the code, so no image file is read.
 * The micrograph examples are drawn in RGB, with each pore going through paintPore, then turned to
 * 8-bit grey by toGrey and roughened by addGrain, in that order. One generator, seeded from the
 * image type, supplies the positions, sizes and grain of an example, so adding or moving one
 * random draw changes what follows it.
 */
#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace artwork {
namespace {

/// Fine grain that makes the painted surfaces look like micrographs.
void addGrain(QImage& img, QRandomGenerator& rng, int amplitude) {
    // Needs one byte per pixel. With amplitude 10, bounded(21) gives 0 to 20, so a pixel moves by
    // -10 to +10; the clamp keeps a value such as 250 + 10 from wrapping round to 4.
    for (int y = 0; y < img.height(); ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x)
            row[x] = static_cast<uchar>(std::clamp(row[x] + rng.bounded(2 * amplitude + 1) - amplitude, 0, 255));
    }
}

/// A pore: dark core fading into a brighter rim, like an SEM pore edge.
void paintPore(QPainter& p, const QPointF& c, qreal rx, qreal ry, qreal angle, int core) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    // Squeezes a circle into the ellipse: rx 10 and ry 5 halve the local y axis, and the
    // gradient's rim narrows with it. rx must not be 0.
    p.scale(1.0, ry / rx);
    // The gradient reaches past rx so that the rim has room to fade: for rx 10 the dark core ends
    // at 8.75, the rim is brightest at 10.25 and all is transparent at 12.5, which leaves no hard
    // edge.
    QRadialGradient g(QPointF(0, 0), rx * 1.25);
    g.setColorAt(0.0, QColor(core, core, core));
    g.setColorAt(0.7, QColor(core + 20, core + 20, core + 20));
    g.setColorAt(0.82, QColor(215, 215, 215, 230));
    g.setColorAt(1.0, QColor(200, 200, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(0, 0), rx * 1.25, rx * 1.25);
    p.restore();
}

QImage toGrey(const QImage& rgb) { return rgb.convertToFormat(QImage::Format_Grayscale8); }

}  // namespace

QPixmap logo(const QSize& size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(size.width(), size.height()) * 0.92;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);

    // Emblem: a teal disc pierced by pores of growing size, ringed like a lens.
    QRadialGradient disc(c - QPointF(s * 0.15, s * 0.18), s * 0.62);
    disc.setColorAt(0, QColor(0, 190, 190));
    disc.setColorAt(1, QColor(0, 70, 70));
    p.setBrush(disc);
    p.setPen(QPen(QColor(0, 220, 220), s * 0.03));
    p.drawEllipse(c, s * 0.46, s * 0.46);
    p.setPen(QPen(QColor(0, 40, 40), s * 0.015));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.39, s * 0.39);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 20, 20));
    const qreal radii[] = {0.035, 0.05, 0.07, 0.095};
    for (int i = 0; i < 4; ++i) {
        // The angles run from -2.4 to -0.15 radians; y points down, so the pores pass from the
        // upper left over the top to the right.
        const qreal a = -2.4 + i * 0.75;
        p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * s * 0.22, s * radii[i], s * radii[i]);
    }
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(static_cast<int>(s * 0.34));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(c.x() - s * 0.3, c.y() - s * 0.05, s * 0.6, s * 0.4), Qt::AlignCenter, QStringLiteral("K"));
    return pm;
}

QImage imageTypeExample(int type, const QSize& size) {
    QRandomGenerator rng(1000u + static_cast<quint32>(type));
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Types other than 2 and 3 take the last branch. Each branch fills the whole image first,
    // because a new QImage holds undefined pixels.
    if (type == 3) {
        // Cross-section: bright support, a dense skin on top, long voids hanging from it.
        QLinearGradient bg(0, 0, 0, h);
        bg.setColorAt(0, QColor(120, 120, 120));
        bg.setColorAt(1, QColor(150, 150, 150));
        p.fillRect(img.rect(), bg);
        p.fillRect(QRectF(0, 0, w, h * 0.12), QColor(205, 205, 205));
        for (qreal x = 4; x < w; x += 10 + rng.bounded(8)) {
            // The length is 0.45 to 0.84 of the height; starting at 0.13, the deepest tip ends at
            // 0.97, still inside the picture.
            const qreal len = h * (0.45 + rng.bounded(40) / 100.0);
            const qreal wid = 4 + rng.bounded(6);
            QPainterPath finger;
            finger.moveTo(x, h * 0.13);
            finger.cubicTo(x - wid, h * 0.13 + len * 0.3, x - wid * 1.4, h * 0.13 + len * 0.9, x, h * 0.13 + len);
            finger.cubicTo(x + wid * 1.4, h * 0.13 + len * 0.9, x + wid, h * 0.13 + len * 0.3, x, h * 0.13);
            p.setPen(QPen(QColor(215, 215, 215), 1.2));
            p.setBrush(QColor(30 + rng.bounded(25), 30 + rng.bounded(25), 30 + rng.bounded(25)));
            p.drawPath(finger);
        }
        for (int i = 0; i < 260; ++i)
            paintPore(p, QPointF(rng.bounded(w), h * 0.75 + rng.bounded(static_cast<int>(h * 0.25))), 1.2, 1.2, 0, 60);
    } else if (type == 2) {
        // Large irregular pores on a bright, fibrous surface.
        p.fillRect(img.rect(), QColor(165, 165, 165));
        p.setPen(QPen(QColor(190, 190, 190), 1));
        for (int i = 0; i < 140; ++i) {
            const QPointF a(rng.bounded(w), rng.bounded(h));
            p.drawLine(a, a + QPointF(rng.bounded(60) - 30, rng.bounded(60) - 30));
        }
        for (int i = 0; i < 26; ++i) {
            const qreal r = 6 + rng.bounded(14);
            paintPore(p, QPointF(rng.bounded(w), rng.bounded(h)), r, r * (0.5 + rng.bounded(50) / 100.0),
                      rng.bounded(180), 25 + rng.bounded(20));
        }
    } else {
        // Dense, fairly uniform small round pores.
        p.fillRect(img.rect(), QColor(140, 140, 140));
        for (int i = 0; i < 420; ++i) {
            const qreal r = 1.5 + rng.bounded(30) / 10.0;
            paintPore(p, QPointF(rng.bounded(w), rng.bounded(h)), r, r * (0.8 + rng.bounded(20) / 100.0),
                      rng.bounded(180), 35 + rng.bounded(20));
        }
    }
    p.end();
    QImage grey = toGrey(img);
    // The grain comes after the conversion: in RGB32 a pixel takes four bytes, and addGrain would
    // change only the first quarter of each row.
    addGrain(grey, rng, 10);
    return grey;
}

QImage missingPatternThumbnail(int number, const QSize& size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(16, 24, 24));
    QPainter p(&img);
    p.setPen(QColor(0, 96, 96));
    // A one-pixel outline covers one column and one row more than its rectangle, so a 64 by 48
    // tile passes 63 by 47 to keep the right and bottom edges visible.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(size.height() / 3);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')));
    return img;
}

}  // namespace artwork
