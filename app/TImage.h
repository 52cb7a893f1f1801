#pragma once
// A picture shown in a label that follows the pointer and opens on a double click (the
// workspace picture, the pattern thumbnails): Return or Enter while it has the focus opens
// it too (only the pictures given a focus policy take it).

#include <QLabel>

class TImage : public QLabel {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

signals:
    void doubleClicked();
    void mouseEntered();
    void mouseLeft();
    /// The pointer at `pos` (the picture's own pixels); only while mouse tracking is on
    /// or a button is held.
    void mouseMoved(QPoint pos);
    /// The left button released at `pos`, over the picture or not.
    void leftReleased(QPoint pos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
};
