#pragma once
// A filled rectangle with a thin frame, the bars of the bin chart. A click on a bar turns
// its class on or off: clicked() comes with the release of any button, wherever it is.

#include <QWidget>

class TShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)

public:
    explicit TShape(QWidget* parent = nullptr);

    QColor brushColor() const { return brush_; }
    /// Sets the fill colour and repaints.
    void setBrushColor(const QColor& color);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor brush_ = Qt::red;
};
