#pragma once
// A page of a page control that says when it is shown and hidden (the Welcome page's pulse
// runs only while it shows; the Work page sets its buttons as it opens).

#include <QWidget>

class TTabSheet : public QWidget {
    Q_OBJECT

public:
    explicit TTabSheet(QWidget* parent = nullptr);

signals:
    void shown();
    void hidden();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
