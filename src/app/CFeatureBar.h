#pragma once
// The outlook-style bar on the frame's left: one folder, "Features", whose items (a large icon
// over its text) switch the view on the right. It reports a click on an item by the item's
// position from the top; positions count from 0. Enter, Space and an accessibility tool's
// action on an item report it the same way.
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarrowby {

class CFeatureBar : public QWidget {
  Q_OBJECT

 public:
  explicit CFeatureBar(QWidget* parent = nullptr);

  // Inserts an item at a position (past the end: at the end) with its text, image index (into
  // the seven feature icons) and data.
  void insertItem(int position, const QString& text, int image, int data);
  void removeItem(int position);
  int count() const;
  int itemData(int position) const;
  QString itemText(int position) const;
  int itemImage(int position) const;
  // Highlights the item at the position; -1 for none. Highlighting reports nothing.
  void markItem(int position);
  int markedItem() const;

  QListWidget* list() const { return list_; }
  QPushButton* folderButton() const { return folder_; }

 signals:
  void itemClicked(int position);

 private:
  void onItem(QListWidgetItem* item);

  QPushButton* folder_;
  QListWidget* list_;
};

}  // namespace tarrowby
