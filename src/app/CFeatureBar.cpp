#include "CFeatureBar.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "FeatureIcons.h"
#include "FrameTexts.h"

namespace tarrowby {
namespace {

constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole;
constexpr int kLargeIcon = 32;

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

  list_ = new QListWidget(this);
  list_->setObjectName("featureList");
  list_->setViewMode(QListView::IconMode);
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(false);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(true);
  list_->setUniformItemSizes(true);
  list_->setIconSize(QSize(kLargeIcon, kLargeIcon));
  list_->setGridSize(QSize(96, 74));
  list_->setSpacing(0);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(
      "QListWidget { background: #e6eef2; color: #123052; padding-top: 6px; outline: 0; }"
      "QListWidget::item { border-radius: 4px; padding: 2px; }"
      "QListWidget::item:hover { background: #d2e3e9; }"
      "QListWidget::item:selected { background: #bfe0e4; color: #123052; }");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(folder_);
  layout->addWidget(list_, 1);

  connect(list_, &QListWidget::itemClicked, this, &CFeatureBar::onItem);
  connect(list_, &QListWidget::itemActivated, this, &CFeatureBar::onItem);
}

void CFeatureBar::insertItem(int position, const QString& text, int image, int data) {
  auto* item = new QListWidgetItem(FeatureIcon(image), text);
  item->setData(kDataRole, data);
  item->setData(kImageRole, image);
  item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  item->setSizeHint(list_->gridSize());
  const QSignalBlocker quiet(list_);
  list_->insertItem(std::clamp(position, 0, list_->count()), item);
}

void CFeatureBar::removeItem(int position) {
  const QSignalBlocker quiet(list_);
  delete list_->takeItem(position);
}

int CFeatureBar::count() const { return list_->count(); }

int CFeatureBar::itemData(int position) const {
  const QListWidgetItem* item = list_->item(position);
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
  if (QListWidgetItem* item = list_->item(position))
    list_->setCurrentItem(item);
  else
    list_->clearSelection();
}

int CFeatureBar::markedItem() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void CFeatureBar::onItem(QListWidgetItem* item) {
  if (item) emit itemClicked(list_->row(item));
}

}  // namespace tarrowby
