/*
 * Paints a button with a built-in progress bar and leaves mouse and Space handling to
 * QAbstractButton. The event handlers and setProgress store hover and percentage and request a new
 * painting, and paintEvent combines these with the enabled, pressed and focus states.
 */
#include "TBtnEnh.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
const QColor kTeal(0, 128, 128);
const QColor kTealLight(0, 190, 190);
const QColor kTealDark(0, 64, 64);
}  // namespace

TBtnEnh::TBtnEnh(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void TBtnEnh::setProgress(int percent) {
    const int p = std::clamp(percent, 0, 100);
    if (p == progress_) return;
    progress_ = p;
    // Paints at once, where update() would wait for the event loop, so the bar moves even while
    // the caller keeps that loop busy.
    repaint();
}

QSize TBtnEnh::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // A text of 60 x 13 pixels gives 88 x 30, the minimum height.
    return {text.width() + 28, std::max(30, text.height() + 14)};
}

void TBtnEnh::enterEvent(QEvent* event) {
    hovered_ = true;
    update();
    emit mouseIn();
    QAbstractButton::enterEvent(event);
}

void TBtnEnh::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    emit mouseOut();
    QAbstractButton::leaveEvent(event);
}

void TBtnEnh::keyPressEvent(QKeyEvent* event) {
    // Enter presses a focused button as Space does: the window has no default button that
    // would take the key otherwise, and a keyboard user expects it to run the command.
    const int key = event->key();
    // The Enter key of the number pad carries KeypadModifier, which is masked out; Ctrl+Enter
    // still goes to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key clicks once; its repeats are accepted without effect, so they do not travel
        // on to the parent.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TBtnEnh::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the outline, which is centred on its path, from being half cut
    // off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 6, 6);

    const bool on = isEnabled();
    const bool down = isDown();
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    if (!on) {
        fill.setColorAt(0, QColor(48, 48, 48));
        fill.setColorAt(1, QColor(28, 28, 28));
    } else if (down) {
        fill.setColorAt(0, kTealDark);
        fill.setColorAt(1, kTeal);
    } else {
        fill.setColorAt(0, hovered_ ? QColor(0, 150, 150) : QColor(0, 112, 112));
        fill.setColorAt(0.5, hovered_ ? kTeal : QColor(0, 88, 88));
        fill.setColorAt(1, hovered_ ? QColor(0, 96, 96) : QColor(0, 52, 52));
    }
    p.fillPath(shape, fill);

    if (progress_ > 0) {
        // The bar fills the lower part of the button from the left.
        const qreal barHeight = std::max<qreal>(4, r.height() * 0.22);
        // At 50 percent in a frame 100 wide, the bar is 94 * 0.5 = 47 wide.
        QRectF bar(r.left() + 3, r.bottom() - barHeight - 3, (r.width() - 6) * progress_ / 100.0, barHeight);
        QPainterPath barPath;
        barPath.addRoundedRect(bar, 2, 2);
        p.fillPath(barPath, QColor(120, 255, 200));
    }

    p.setPen(QPen(on ? (hovered_ || hasFocus() ? kTealLight : kTeal) : QColor(80, 80, 80), 1.2));
    p.drawPath(shape);

    p.setPen(on ? QColor(255, 255, 255) : QColor(120, 120, 120));
    QRectF textRect = r;
    if (down) textRect.translate(0, 1);
    // Cutting 18 percent off the bottom lifts the centred text by 9 percent of the height, away
    // from the bar.
    if (progress_ > 0) textRect.adjust(0, 0, 0, -r.height() * 0.18);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
}
