#pragma once
// A label that is clicked like a button (the image-type pictures, the makers' logo, the
// user guide's link): the left button released over it, or Space, Return or Enter while it
// has the focus (only the labels given a focus policy take it).

#include <QLabel>

class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
};
