/*
 * Builds the form shared by the two content loaders and forwards its buttons to core_, the
 * ContentLoader that owns the logic. core_ is made in the initializer list, before any widget, and
 * gets this view as its ContentForm. Through those overrides it reads and changes the list's rows
 * and fills the three fields. Widget object names are built from the layout's ids.
 */
#include "CContentLoaderView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LoaderTexts.h"
#include "LoaderWidgets.h"
#include "common/StringTable.h"

namespace tarrowby {
namespace {

// For example idName("button", 1003) gives "button1003".
QString idName(const char* kind, int id) { return QString::fromUtf8(kind) + QString::number(id); }

QLabel* helpText(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CContentLoaderView::CContentLoaderView(LoaderFrame& frame, const ContentFormLayout& layout,
                                       QWidget* parent)
    : QWidget(parent), core_(frame, *this, layout.kind) {
  using namespace loader_text;
  list_ = new ReportList(
      {QString::fromUtf8(text(IDS_COLUMN_NAME)), QString::fromUtf8(text(IDS_COLUMN_SIZE))},
      {0.7, 0.3}, true, this);
  list_->setObjectName(idName("list", layout.listId));
  add_ = new QPushButton(QString::fromUtf8(layout.addText), this);
  add_->setObjectName(idName("button", layout.addId));
  remove_ = new QPushButton(QString::fromUtf8(kRemoveButton), this);
  remove_->setObjectName(idName("button", layout.removeId));
  download_ = new QPushButton(QString::fromUtf8(kDownloadButton), this);
  // The download button's name is fixed and does not come from the layout.
  download_->setObjectName("button1002");

  auto* fields = new QGridLayout;
  totalData_ = addFieldRow(*fields, 0, kTotalDataSpace, "field1019");
  freeData_ = addFieldRow(*fields, 1, kFreeDataSpace, "field1021");
  software_ = addFieldRow(*fields, 2, kSoftware, "field1016");
  // The value column takes any spare width.
  fields->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  buttons->addWidget(download_);

  auto* page = new QVBoxLayout(this);
  page->addWidget(helpText(layout.formatHelp, this));
  // Stretch 1 lets the list take the spare height.
  page->addWidget(list_, 1);
  page->addLayout(buttons);
  page->addWidget(helpText(kListHelp, this));
  page->addLayout(fields);

  // Shows the core's current texts once, before the initial update.
  showFields(core_.fieldTexts());

  connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
  connect(download_, &QPushButton::clicked, this, [this] { OnDownloadList(); });
}

void CContentLoaderView::OnInitialUpdate() {
  // Column widths are set before the core fills anything.
  list_->applyColumnWidths();
  core_.OnInitialUpdate();
}

void CContentLoaderView::showFields(const PhoneFieldTexts& texts) {
  totalData_->setText(toQt(texts.totalData));
  freeData_->setText(toQt(texts.freeData));
  software_->setText(toQt(texts.software));
}

int CContentLoaderView::rowCount() const { return list_->topLevelItemCount(); }

std::string CContentLoaderView::rowPath(int row) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  // A row with no item reads as an empty path.
  return item ? fromQt(item->text(0)) : std::string();
}

void CContentLoaderView::appendRow(const std::string& path, const std::string& sizeText) {
  // Column 0 holds the path that rowPath reads back; column 1 holds the size text.
  list_->addTopLevelItem(new QTreeWidgetItem({toQt(path), toQt(sizeText)}));
}

// takeTopLevelItem detaches the item and delete frees it; for a row with no item it returns null
// and delete does nothing.
void CContentLoaderView::deleteRow(int row) { delete list_->takeTopLevelItem(row); }

std::vector<int> CContentLoaderView::selectedRows() const { return list_->selectedRows(); }

}  // namespace tarrowby
