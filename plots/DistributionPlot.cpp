#include "DistributionPlot.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PngEncoder.h"

namespace kelvo {

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kPlotPngLevel = 4;

using namespace QtCharts;

QChart* buildChart(const QString& name, const DiameterBins& bins) {
    auto* chart = new QChart;
    chart->setTitle("Pore size distribution: " + name);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto* outline = new QLineSeries;
    outline->append(bins.edges.front(), 0);
    int highest = 0;
    for (size_t i = 0; i < bins.counts.size(); ++i) {
        outline->append(bins.edges[i], bins.counts[i]);
        outline->append(bins.edges[i + 1], bins.counts[i]);
        highest = std::max(highest, bins.counts[i]);
    }
    outline->append(bins.edges.back(), 0);
    auto* bars = new QAreaSeries(outline);
    bars->setName("Pores per class");
    bars->setColor(QColor(86, 180, 233, 170));
    bars->setBorderColor(QColor(0, 114, 178));

    auto* cumulative = new QLineSeries;
    cumulative->setName("Cumulative area fraction");
    cumulative->append(bins.edges.front(), 0);
    for (size_t i = 0; i < bins.cumulativeAreaPct.size(); ++i)
        cumulative->append(bins.edges[i + 1], bins.cumulativeAreaPct[i]);
    QPen pen(QColor(213, 94, 0));
    pen.setWidth(3);
    cumulative->setPen(pen);

    chart->addSeries(bars);
    chart->addSeries(cumulative);

    auto* x = new QLogValueAxis;
    x->setTitleText("Equivalent circular diameter (µm)");
    x->setBase(10);
    x->setLabelFormat("%g");
    x->setMinorTickCount(8);
    x->setRange(bins.edges.front(), bins.edges.back());
    auto* counts = new QValueAxis;
    counts->setTitleText("Pores (count)");
    // Whole pores on the count axis: a tick step of 1, 2 or 5 times a power of ten.
    const double wanted = std::max(1, highest) / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= wanted) {
            step = m * power;
            break;
        }
    step = std::max(1.0, step);
    counts->setLabelFormat("%.0f");
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    counts->setTickInterval(step);
    counts->setRange(0, std::ceil(std::max(1, highest) * 1.05 / step) * step);
    auto* fraction = new QValueAxis;
    fraction->setTitleText("Cumulative area fraction (%)");
    fraction->setRange(0, 100);
    // Quarters from 0, labelled as whole numbers: 0, 25, 50, 75, 100.
    fraction->setTickType(QValueAxis::TicksDynamic);
    fraction->setTickAnchor(0);
    fraction->setTickInterval(25);
    fraction->setLabelFormat("%.0f");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    chart->addAxis(fraction, Qt::AlignRight);
    bars->attachAxis(x);
    bars->attachAxis(counts);
    cumulative->attachAxis(x);
    cumulative->attachAxis(fraction);
    return chart;
}

}  // namespace

namespace {

// An opaque picture (32-bit, every alpha 255) as an 8-bit RGB PNG. Each row is filtered by
// its difference to the row above ("Up": a chart's flat areas and straight lines become runs
// of zeros) and deflated by libdeflate at a low level (bench_png_levels: the same pixels in about three quarters of the
// time libpng and zlib took at level 3).
bool writeOpaquePng(const QImage& picture, const QString& path) {
    // Row by row from the 32-bit picture: no converted copy of the whole of it.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(picture.width()) * 3);
    PngPicture png;
    png.width = picture.width();
    png.height = picture.height();
    png.colour = PngColour::Rgb;
    png.row = [&picture, &line](int y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (std::size_t x = 0, n = line.size() / 3; x < n; ++x) {
            line[3 * x] = static_cast<std::uint8_t>(qRed(in[x]));
            line[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            line[3 * x + 2] = static_cast<std::uint8_t>(qBlue(in[x]));
        }
        return static_cast<const std::uint8_t*>(line.data());
    };
    return writePngFile(QFile::encodeName(path).toStdString(), png, PngFilter::Up, kPlotPngLevel);
}

}  // namespace

QString writeDistributionPlot(const QString& name, const std::vector<double>& ecdUm, const std::vector<double>& areaUm2,
                              const QString& base) {
    return writeDistributionPlot(name, diameterBins(ecdUm, areaUm2), base);
}

QString writeDistributionPlot(const QString& name, const DiameterBins& bins, const QString& base) {
    QGraphicsScene scene;
    QChart* chart = buildChart(name, bins);
    scene.addItem(chart);  // the scene owns the chart
    chart->setGeometry(0, 0, kWidth, kHeight);
    const QRectF area(0, 0, kWidth, kHeight);

    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    // Drawn on white, so every pixel is opaque: written without the alpha channel.
    if (!writeOpaquePng(image, base + ".png")) return "cannot write " + base + ".png";

    QSvgGenerator svg;
    svg.setFileName(base + ".svg");
    svg.setSize(QSize(kWidth, kHeight));
    svg.setViewBox(area);
    // Qt 5 writes the title into the SVG as it stands: an image name with '&' or '<' would
    // leave a file that no SVG reader opens.
    svg.setTitle(chart->title().toHtmlEscaped());
    {
        QPainter painter;
        if (!painter.begin(&svg)) return "cannot write " + base + ".svg";
        scene.render(&painter, area, area);
    }
    return {};
}

}  // namespace kelvo
