/*
 * Fills a sortable table with pore measurements and translates between the label in the picture,
 * the pore number and the row on screen. The source model stays in pore order, pore n in row n -
 * 1, while only the proxy is sorted, so rows are mapped through the proxy in both directions. A
 * click on the picture runs from selectPoreAt through numberOfLabel_ to selectPore, and the
 * changed selection then emits poreSelected.
 */
#include "PoresView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

#include "PoreMeasures.h"

namespace {

// Stores the value as a double, not as text, so that the proxy sorts by size: 9 comes before 10,
// whereas as text "10" would come first.
QStandardItem* number(double value) {
    auto* item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setEditable(false);
    return item;
}

QStandardItem* number(const std::optional<double>& value) {
    if (value) return number(*value);
    auto* item = new QStandardItem;  // not defined: empty, sorted first
    item->setEditable(false);
    return item;
}

QStandardItem* text(const QString& value) {
    auto* item = new QStandardItem(value);
    item->setEditable(false);
    return item;
}

}  // namespace

TPoresView::TPoresView(QWidget* parent)
    : QWidget(parent, Qt::Window),
      caption_(new QLabel(this)),
      table_(new QTableView(this)),
      model_(new QStandardItemModel(this)),
      proxy_(new QSortFilterProxyModel(this)) {
    setObjectName(QStringLiteral("PoresView"));
    setWindowTitle(QStringLiteral("Pores"));
    table_->setObjectName(QStringLiteral("PoresTable"));
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(Qt::DisplayRole);
    table_->setModel(proxy_);
    table_->setSortingEnabled(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(table_);
    resize(900, 500);
    // Has to follow setModel, which gives the table the selection model that is connected here.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
}

void TPoresView::setPores(const kelvo::PoreData& data, const QString& imageName) {
    model_->clear();
    model_->setHorizontalHeaderLabels({"pore", "x_px", "y_px", "x_um", "y_um", "area_px", "area_um2", "ecd_um",
                                       "perimeter_um", "circularity", "feret_max_um", "feret_min_um", "aspect_ratio",
                                       "solidity", "mean_grey", "volume", "class", "touches_edge"});
    // Emptied together with the rows, so that after invalid data selectPoreAt finds no picture and
    // outline returns nothing.
    outlines_.clear();
    numberOfLabel_.clear();
    labels_.release();
    if (!data.valid) {
        caption_->setText(imageName.isEmpty() ? QStringLiteral("No pores measured yet.")
                                              : QStringLiteral("%1: no pores measured yet (Proc or Single Run "
                                                               "measures them).")
                                                    .arg(imageName));
        return;
    }
    const std::vector<kelvo::PoreMeasure> pores = kelvo::measurePoreShapes(data);
    // Side length of a pixel: with 0.25 square micrometres per pixel it is 0.5, so a 10 px
    // perimeter gives 5 um, while an area of 40 px is multiplied by 0.25 itself and gives 10.
    const double um = std::sqrt(data.areaPerPixel);
    // A plain cv::Mat assignment would share its pixels with the caller's data; the clone stays
    // valid when that changes.
    labels_ = data.labels.clone();
    int largest = 0;
    for (const kelvo::Pore& p : data.pores) largest = std::max(largest, p.label);
    // Indexed by label, with one extra entry for label 0. If pores 1 and 2 have labels 2 and 5, it
    // becomes {0, 0, 1, 0, 0, 2}.
    numberOfLabel_.assign(static_cast<size_t>(largest) + 1, 0);
    for (size_t i = 0; i < pores.size(); ++i) {
        const kelvo::PoreMeasure& m = pores[i];
        // Relies on measurePoreShapes returning the pores in the order of data.pores.
        const kelvo::Pore& pore = data.pores[i];
        numberOfLabel_[static_cast<size_t>(pore.label)] = m.pore;
        // A pore without a contour still adds an empty outline, which keeps the index at pore
        // number - 1.
        outlines_.push_back(pore.contour >= 0 ? data.contours[static_cast<size_t>(pore.contour)]
                                              : std::vector<cv::Point>());
        // The order of the cells must match the header labels above.
        model_->appendRow({number(m.pore), number(m.x), number(m.y), number(m.x * um), number(m.y * um), number(m.area),
                           number(m.area * data.areaPerPixel), number(m.ecd * um), number(m.perimeter * um),
                           number(m.circularity), number(m.feretMax * um), number(m.feretMin * um),
                           number(m.aspectRatio), number(m.solidity), number(m.meanGrey), number(m.volume),
                           number(m.sizeClass), text(m.touchesEdge ? "true" : "false")});
    }
    caption_->setText(QStringLiteral("%1: %2 pores").arg(imageName).arg(pores.size()));
    table_->sortByColumn(0, Qt::AscendingOrder);
}

int TPoresView::poreCount() const { return model_->rowCount(); }

QString TPoresView::caption() const { return caption_->text(); }

// A number out of range, such as the 0 that selectPoreAt passes for background, clears the
// selection.
void TPoresView::selectPore(int poreNumber) {
    if (poreNumber < 1 || poreNumber > model_->rowCount()) {
        table_->clearSelection();
        return;
    }
    const QModelIndex row = proxy_->mapFromSource(model_->index(poreNumber - 1, 0));
    table_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(row);
}

bool TPoresView::selectPoreAt(int x, int y) {
    if (labels_.empty() || x < 0 || y < 0 || x >= labels_.cols || y >= labels_.rows) return false;
    // Row first, then column; the label image must hold 32-bit integers.
    const int label = labels_.at<int>(y, x);
    const int poreNumber = label > 0 && static_cast<size_t>(label) < numberOfLabel_.size()
                               ? numberOfLabel_[static_cast<size_t>(label)]
                               : 0;
    selectPore(poreNumber);
    return poreNumber > 0;
}

int TPoresView::selectedPore() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    return proxy_->mapToSource(rows.front()).row() + 1;
}

std::vector<cv::Point> TPoresView::outline(int poreNumber) const {
    if (poreNumber < 1 || static_cast<size_t>(poreNumber) > outlines_.size()) return {};
    return outlines_[static_cast<size_t>(poreNumber) - 1];
}

// Runs for clicks in the table and for selectPore alike, and passes 0 when the selection was
// cleared.
void TPoresView::selectionChanged() { emit poreSelected(selectedPore()); }
