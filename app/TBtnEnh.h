#pragma once
// The program's command button: caption, hint, enabled, clicks, pointer in/out and a
// progress bar drawn inside the button.

#include <QAbstractButton>

class TBtnEnh : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int progress READ progress WRITE setProgress)

public:
    explicit TBtnEnh(QWidget* parent = nullptr);

    QString caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    /// The hint is the button's tooltip.
    QString hint() const { return toolTip(); }
    void setHint(const QString& hint) { setToolTip(hint); }

    /// Progress in per cent, 0 … 100; 0 draws no bar.
    int progress() const { return progress_; }
    /// Sets the progress, clamped to 0 … 100; repaints at once so a long operation that
    /// does not serve the event loop still shows it.
    void setProgress(int percent);

    QSize sizeHint() const override;

signals:
    void mouseIn();
    void mouseOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int progress_ = 0;
    bool hovered_ = false;
};
