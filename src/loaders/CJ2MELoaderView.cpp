/*
 * Builds the application loader form: on the left the phone directory list with the download
 * button and eight fields, and on the right the recent list with button 1036. As the
 * ApplicationForm of core_, it lets the ApplicationLoader push field texts and recent rows, read
 * the recent selection, switch button 1036 and clear the directory. It also inserts directory rows
 * with item data and sets their sizes afterwards. Buttons and the recent list's double click
 * forward to core_ through the On methods.
 */
#include "CJ2MELoaderView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LoaderTexts.h"
#include "LoaderWidgets.h"
#include "common/StringTable.h"

namespace tarrowby {

CJ2MELoaderView::CJ2MELoaderView(LoaderFrame& frame, QWidget* parent)
    : QWidget(parent), core_(frame, *this) {
  using namespace loader_text;
  directory_ = new ReportList(
      {QString::fromUtf8(text(IDS_COLUMN_NAME)), QString::fromUtf8(text(IDS_COLUMN_SIZE))},
      {0.7, 0.3}, false, this);
  directory_->setObjectName("list1000");
  download_ = new QPushButton(QString::fromUtf8(kDownloadButton), this);
  download_->setObjectName("button1002");
  // The recent list has one column that takes the full width.
  recent_ = new ReportList({QString::fromUtf8(kRecentColumn)}, {1.0}, true, this);
  recent_->setObjectName("list1033");
  downloadSelected_ = new QPushButton(QString::fromUtf8(kDownloadSelectedButton), this);
  downloadSelected_->setObjectName("button1036");

  auto* fields = new QGridLayout;
  totalData_ = addFieldRow(*fields, 0, kTotalDataSpace, "field1019");
  freeData_ = addFieldRow(*fields, 1, kFreeDataSpace, "field1021");
  totalProg_ = addFieldRow(*fields, 2, kTotalProgSpace, "field1020");
  freeProg_ = addFieldRow(*fields, 3, kFreeProgSpace, "field1022");
  amp_ = addFieldRow(*fields, 4, kAmpVersion, "field1015");
  software_ = addFieldRow(*fields, 5, kSoftware, "field1016");
  cldc_ = addFieldRow(*fields, 6, kCldc, "field1014");
  midp_ = addFieldRow(*fields, 7, kMidp, "field1013");
  // The value column takes any spare width.
  fields->setColumnStretch(1, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(directory_, 1);
  auto* downloadRow = new QHBoxLayout;
  downloadRow->addWidget(download_);
  downloadRow->addStretch(1);
  left->addLayout(downloadRow);
  left->addLayout(fields);

  auto* right = new QVBoxLayout;
  right->addWidget(recent_, 1);
  auto* selectedRow = new QHBoxLayout;
  selectedRow->addWidget(downloadSelected_);
  selectedRow->addStretch(1);
  right->addLayout(selectedRow);

  auto* page = new QHBoxLayout(this);
  // Equal stretch gives the two columns half the width each.
  page->addLayout(left, 1);
  page->addLayout(right, 1);

  // The fields read "Unknown" until the phone's figures are shown.
  showFields(core_.fieldTexts());

  connect(download_, &QPushButton::clicked, this, [this] { OnDownload(); });
  connect(downloadSelected_, &QPushButton::clicked, this, [this] { OnDownloadSelected(); });
  // A double click below the rows runs the step too, with no row selected.
  recent_->setOnDoubleClick([this] { OnRecentDoubleClick(); });
}

void CJ2MELoaderView::OnInitialUpdate() {
  // Both lists get their widths before the core loads and shows the recent rows.
  directory_->applyColumnWidths();
  recent_->applyColumnWidths();
  core_.OnInitialUpdate();
}

// Empties the directory list, the same as clearDirectoryRows.
void CJ2MELoaderView::deleteAllRows() { directory_->clear(); }

void CJ2MELoaderView::insertRow(int row, const std::string& rowText, int itemData) {
  // The size column stays empty until setSizeText fills it.
  auto* item = new QTreeWidgetItem({toQt(rowText), QString()});
  // itemData is kept under Qt::UserRole of column 0.
  item->setData(0, Qt::UserRole, itemData);
  directory_->insertTopLevelItem(row, item);
}

void CJ2MELoaderView::setSizeText(int row, const std::string& sizeText) {
  // A row with no item is ignored.
  if (QTreeWidgetItem* item = directory_->topLevelItem(row)) item->setText(1, toQt(sizeText));
}

void CJ2MELoaderView::showFields(const PhoneFieldTexts& texts) {
  totalData_->setText(toQt(texts.totalData));
  freeData_->setText(toQt(texts.freeData));
  totalProg_->setText(toQt(texts.totalProg));
  freeProg_->setText(toQt(texts.freeProg));
  amp_->setText(toQt(texts.amp));
  software_->setText(toQt(texts.software));
  cldc_->setText(toQt(texts.cldc));
  midp_->setText(toQt(texts.midp));
}

void CJ2MELoaderView::showRecentRows(const std::vector<std::string>& rows) {
  // Rebuilt in full each time, so the rows follow the given order and any previous selection is
  // gone.
  recent_->clear();
  for (const std::string& row : rows) recent_->addTopLevelItem(new QTreeWidgetItem({toQt(row)}));
}

std::vector<int> CJ2MELoaderView::selectedRecentRows() const { return recent_->selectedRows(); }

void CJ2MELoaderView::setDownloadSelectedEnabled(bool enabled) {
  // The only place the button's state changes.
  downloadSelected_->setEnabled(enabled);
}

void CJ2MELoaderView::clearDirectoryRows() { directory_->clear(); }

}  // namespace tarrowby
