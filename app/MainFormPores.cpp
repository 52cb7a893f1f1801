// The Pores window of the Work page: the last run's per-pore table beside the picture.

#include "QtPicture.h"
#include <QAction>
#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>

#include "MainForm.h"
#include "PoresView.h"
#include "ui_MainForm.h"

void TFormMain::setUpPoresView() {
    QAction* pores = ui->MainMenu1->addAction(QStringLiteral("Pores"));
    pores->setObjectName(QStringLiteral("Pores"));
    pores->setToolTip(QStringLiteral("Every pore of the last run, with its measures"));
    connect(pores, &QAction::triggered, this, [this] { PoresClick(); });
}

void TFormMain::PoresClick() {
    if (!PoresView) {
        PoresView = new TPoresView(this);
        connect(PoresView, &TPoresView::poreSelected, this, [this](int number) { outlinePore(number); });
    }
    showPores();
    PoresView->show();
    PoresView->raise();
}

void TFormMain::refreshPoresView() {
    static const kelvo::PoreData none;
    const kelvo::PoreData& data = session.poreData ? session.poreData() : none;
    poresImage_ = data.valid ? session.imagePath() : QString();
    showPores();
}

void TFormMain::clearPoresView() {
    poresImage_.clear();
    showPores();
}

void TFormMain::showPores() {
    if (!PoresView) return;
    // The library keeps the pores of its last processing, which may be another image's or
    // an earlier reading of this one: only those of a run since the last load are shown.
    static const kelvo::PoreData none;
    const bool current = !poresImage_.isEmpty() && poresImage_ == session.imagePath() && session.poreData;
    PoresView->setPores(current ? session.poreData() : none, QFileInfo(session.imagePath()).fileName());
}

void TFormMain::outlinePore(int number) {
    const QImage shown = shownPicture();
    if (shown.isNull()) return;
    const std::vector<cv::Point> outline = PoresView ? PoresView->outline(number) : std::vector<cv::Point>();
    // The pores belong to the image of the last run: a picture loaded since gets no outline.
    if (outline.empty() || session.imagePath() != poresImage_) {
        ui->Image1->setPixmap(QPixmap::fromImage(shown));
        return;
    }
    QImage marked = shown.convertToFormat(QImage::Format_RGB32);
    QPolygon polygon;
    for (const cv::Point& p : outline) polygon << QPoint(p.x, p.y);
    {
        QPainter painter(&marked);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.drawPolygon(polygon);
    }
    ui->Image1->setPixmap(QPixmap::fromImage(marked));
    const QRect box = polygon.boundingRect();
    ui->ScrollBox1->ensureVisible(box.center().x(), box.center().y(), box.width() / 2 + 20, box.height() / 2 + 20);
}

void TFormMain::Image1Click(int x, int y) {
    if (PoresView && PoresView->isVisible() && session.imagePath() == poresImage_) PoresView->selectPoreAt(x, y);
}
