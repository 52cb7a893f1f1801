#pragma once
// The "Pores" window: the current image's per-pore table, sortable by any column. Selecting
// a row names its pore to the main window, which outlines it on the picture; a click on a
// pore of the picture selects its row.

#include <QWidget>

#include <vector>

#include <opencv2/core.hpp>

#include "kelvo/PoreData.h"

class QLabel;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

class TPoresView : public QWidget {
    Q_OBJECT
public:
    explicit TPoresView(QWidget* parent = nullptr);

    /// Shows the pores of `data` (an invalid one empties the table) measured on the image
    /// named `imageName`. The view keeps its own copy of what it needs.
    void setPores(const kelvo::PoreData& data, const QString& imageName);

    /// Number of pores shown.
    int poreCount() const;
    /// The line above the table: the image and its pore count, or that none are measured.
    QString caption() const;
    /// Selects the row of the pore that holds the picture pixel (x, y) and brings it into
    /// view. @return false (and nothing selected) when no pore is there.
    bool selectPoreAt(int x, int y);
    /// Selects the row of pore `number` (1 ... poreCount()).
    void selectPore(int number);
    /// Number of the selected pore, 0 when none is selected.
    int selectedPore() const;
    /// The outline of pore `number` in picture pixels (empty for an unknown number).
    std::vector<cv::Point> outline(int number) const;

    QTableView* table() const { return table_; }

signals:
    /// The selection changed to pore `number` (0: none).
    void poreSelected(int number);

private:
    void selectionChanged();

    QLabel* caption_;
    QTableView* table_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    cv::Mat labels_;
    std::vector<int> numberOfLabel_;                ///< pore number of each label (0 for none)
    std::vector<std::vector<cv::Point>> outlines_;  ///< by pore number - 1
};
