/*
 * Makes the feature bar from a flat folder button over an icon-mode list running top to bottom,
 * keeping each item's data and image index in two item roles. Clicks, activation, Space and
 * selections not made by a mouse press all reach onItem, which emits the item's row. Inserting,
 * removing and marking run with the list's signals blocked, so they report nothing.
 */
#include "CFeatureBar.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "FeatureIcons.h"
#include "FrameTexts.h"

namespace tarrowby {
namespace {

// The image index is stored beside the data so that itemImage can return it.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole;
constexpr int kLargeIcon = 32;

// The bar's list. An item is activated as a click activates it by Enter, by Space and by an
// accessibility tool selecting it; the arrow keys only move the focus from item to item, so
// passing over a view does not open it.
class FeatureList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  // The bar sets this to onItem; while it is unset, Space and Select are swallowed without a
  // report.
  std::function<void(QListWidgetItem*)> activate;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // These keys report the current item directly and are consumed here, so the base class never
    // handles them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
      if (currentItem() && activate) activate(currentItem());
      event->accept();
      return;
    }
    QListWidget::keyPressEvent(event);  // Enter and Return: itemActivated
  }
  // Only the mouse selects as it goes; everything else leaves the selection to activation.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    // Keyboard and programmatic moves get NoUpdate, so the arrows move only the current item and
    // never raise itemSelectionChanged, which would open a view.
    const bool mouse = event && (event->type() == QEvent::MouseButtonPress ||
                                 event->type() == QEvent::MouseButtonRelease ||
                                 event->type() == QEvent::MouseButtonDblClick);
    return mouse ? QListWidget::selectionCommand(index, event) : QItemSelectionModel::NoUpdate;
  }
  // The flag is set around the base handler, where the press selects the item. The selection
  // handler then sees the flag and leaves the report to the click that follows, so the press
  // itself reports nothing.
  void mousePressEvent(QMouseEvent* event) override {
    pressing_ = true;
    QListWidget::mousePressEvent(event);
    pressing_ = false;
  }

 public:
  // True while a mouse press is being handled: its click reports the item itself.
  bool pressing() const { return pressing_; }

 private:
  bool pressing_ = false;
};

}  // namespace

CFeatureBar::CFeatureBar(QWidget* parent) : QWidget(parent) {
  setObjectName("featureBar");
  folder_ = new QPushButton(QString::fromUtf8(kFeaturesFolder), this);
  folder_->setObjectName("featuresFolder");
  folder_->setFlat(true);
  folder_->setFocusPolicy(Qt::NoFocus);
  folder_->setStyleSheet(
      "QPushButton { background: #123052; color: white; font-weight: bold; border: none;"
      " padding: 5px; }");

  auto* list = new FeatureList(this);
  list->activate = [this](QListWidgetItem* item) { onItem(item); };
  list_ = list;
  list_->setObjectName("featureList");
  list_->setViewMode(QListView::IconMode);
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(false);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(true);
  list_->setUniformItemSizes(true);
  list_->setIconSize(QSize(kLargeIcon, kLargeIcon));
  // insertItem gives each item this size as its hint, so every cell is 96 by 74 pixels.
  list_->setGridSize(QSize(96, 74));
  list_->setSpacing(0);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(
      "QListWidget { background: #e6eef2; color: #123052; padding-top: 6px; outline: 0; }"
      "QListWidget::item { border-radius: 4px; padding: 2px; border: 1px solid transparent; }"
      "QListWidget::item:focus { border: 1px dotted #123052; }"
      "QListWidget::item:hover { background: #d2e3e9; }"
      "QListWidget::item:selected { background: #bfe0e4; color: #123052; }");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(folder_);
  layout->addWidget(list_, 1);

  connect(list_, &QListWidget::itemClicked, this, &CFeatureBar::onItem);
  connect(list_, &QListWidget::itemActivated, this, &CFeatureBar::onItem);
  // An accessibility tool's action on an item selects it; a mouse press's selection is left
  // to the click that follows.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this, list] {
    // pressing() exists only on FeatureList, hence the captured pointer. A selection that became
    // empty reports nothing.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (!list->pressing() && !selected.isEmpty()) onItem(selected.first());
  });
}

void CFeatureBar::insertItem(int position, const QString& text, int image, int data) {
  auto* item = new QListWidgetItem(FeatureIcon(image), text);
  item->setData(kDataRole, data);
  item->setData(kImageRole, image);
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  item->setSizeHint(list_->gridSize());
  // std::clamp turns a negative position into 0 and a past-end one into the end; for example, 9 in
  // a list of 3 inserts at 3.
  const QSignalBlocker quiet(list_);
  list_->insertItem(std::clamp(position, 0, list_->count()), item);
}

void CFeatureBar::removeItem(int position) {
  const QSignalBlocker quiet(list_);
  // takeItem gives null for a position out of range, and deleting null does nothing.
  delete list_->takeItem(position);
}

int CFeatureBar::count() const { return list_->count(); }

int CFeatureBar::itemData(int position) const {
  const QListWidgetItem* item = list_->item(position);
  // Gives -1 for a position without an item, as itemImage does.
  return item ? item->data(kDataRole).toInt() : -1;
}

QString CFeatureBar::itemText(int position) const {
  const QListWidgetItem* item = list_->item(position);
  return item ? item->text() : QString();
}

int CFeatureBar::itemImage(int position) const {
  const QListWidgetItem* item = list_->item(position);
  return item ? item->data(kImageRole).toInt() : -1;
}

void CFeatureBar::markItem(int position) {
  const QSignalBlocker quiet(list_);
  // A position of -1 or any position past the end clears the selection instead.
  if (QListWidgetItem* item = list_->item(position))
    list_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  else
    list_->clearSelection();
}

int CFeatureBar::markedItem() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  // The list allows a single selection, so the first selected item is the only one.
  return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void CFeatureBar::onItem(QListWidgetItem* item) {
  if (item) emit itemClicked(list_->row(item));
}

}  // namespace tarrowby
