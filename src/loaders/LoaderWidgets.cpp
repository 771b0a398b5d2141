/*
 * Builds the list widget and the field rows the loader forms share. A ReportList keeps its column
 * shares from construction and applies them through applyColumnWidths after every resize, so
 * callers never track widths themselves. Double clicks go through the base class before the stored
 * callback runs. addFieldRow puts a caption label and a mouse-selectable value label into one grid
 * row.
 */
#include "LoaderWidgets.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

namespace tarrowby {

ReportList::ReportList(const QStringList& columns, std::vector<double> shares, bool multiSelect,
                       QWidget* parent)
    : QTreeWidget(parent), shares_(std::move(shares)) {
  setColumnCount(static_cast<int>(columns.size()));
  setHeaderLabels(columns);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                               : QAbstractItemView::SingleSelection);
  // Stretching the last section would override the share given to that column, so widths come from
  // applyColumnWidths alone.
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ReportList::applyColumnWidths() {
  // The viewport's width is used rather than the widget's, so a vertical scroll bar is not counted
  // in the shares.
  const int width = viewport()->width();
  // Each width is truncated: shares 0.6 and 0.4 of a 301-pixel viewport give 180 and 120, leaving
  // one pixel unused. Columns without a share keep their width.
  for (std::size_t i = 0; i < shares_.size(); ++i)
    setColumnWidth(static_cast<int>(i), static_cast<int>(width * shares_[i]));
}

std::vector<int> ReportList::selectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : selectedItems()) rows.push_back(indexOfTopLevelItem(item));
  // selectedItems() returns items in selection order, not row order, hence the sort.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ReportList::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  applyColumnWidths();
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  // The callback runs after the base handler, so a double-clicked row is already selected when it
  // runs.
  if (event->button() == Qt::LeftButton && onDoubleClick_) onDoubleClick_();
}

QLabel* addFieldRow(QGridLayout& grid, int row, const char* caption, const char* objectName) {
  grid.addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
  auto* value = new QLabel;
  value->setObjectName(QString::fromUtf8(objectName));
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid.addWidget(value, row, 1);
  return value;
}

}  // namespace tarrowby
