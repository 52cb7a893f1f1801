#pragma once
// A scrolled view that says when its visible part changes size, also when a scroll bar comes
// or goes (the grey-level readout keeps to the view's bottom left).

#include <QScrollArea>

class TScrollBox : public QScrollArea {
    Q_OBJECT

public:
    explicit TScrollBox(QWidget* parent = nullptr);

signals:
    void viewportResized();

protected:
    bool viewportEvent(QEvent* e) override;
};
