#pragma once
// Small pieces the three loader forms share: report-style lists whose columns keep their
// share of the list's width, the label-and-value rows of the phone fields, and text
// conversion (paths and texts are UTF-8 on this platform).
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;

namespace tarrowby {

inline QString toQt(const std::string& text) { return QString::fromStdString(text); }
inline std::string fromQt(const QString& text) { return text.toStdString(); }

// A report-style list: no tree decoration, sortable never, one row per item. Its column
// widths are the given shares of its client width, each cut to whole pixels, set again
// whenever the list is resized.
class ReportList : public QTreeWidget {
 public:
  ReportList(const QStringList& columns, std::vector<double> shares, bool multiSelect,
             QWidget* parent = nullptr);
  void applyColumnWidths();
  // The selected rows from the top down.
  std::vector<int> selectedRows() const;
  // Called for every double click with the left button inside the list, on a row or on the
  // empty part below the rows, after the click has changed the selection.
  void setOnDoubleClick(std::function<void()> step) { onDoubleClick_ = std::move(step); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::vector<double> shares_;
  std::function<void()> onDoubleClick_;
};

// Puts "caption" and a value label (its object name given) into a row of the grid; returns
// the value label.
QLabel* addFieldRow(QGridLayout& grid, int row, const char* caption, const char* objectName);

}  // namespace tarrowby
