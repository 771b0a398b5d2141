#pragma once
// The form shared by the ring tone and wallpaper loaders: the download list (full path and
// size per row, several rows selectable) with its Add and Remove buttons, "Down&load...",
// Total and Free Data Space, Software, and the form's fixed help texts. Thin over
// ContentLoader; CMidiLoaderView and CWallpaperLoaderView give it their own ids and texts.
#include <QWidget>

#include "ContentForm.h"
#include "ContentLoader.h"

class QLabel;
class QPushButton;

namespace tarrowby {

class LoaderFrame;
class ReportList;

struct ContentFormLayout {
  const ContentKind& kind;
  int listId;
  int addId;
  int removeId;
  const char* addText;
  const char* formatHelp;  // the first fixed text: what the phone takes
};

class CContentLoaderView : public QWidget, public ContentForm {
  Q_OBJECT

 public:
  CContentLoaderView(LoaderFrame& frame, const ContentFormLayout& layout,
                     QWidget* parent = nullptr);

  void OnInitialUpdate();
  void ShowSpace() { core_.ShowSpace(); }
  void ShowVersions() { core_.ShowVersions(); }
  void ClearSpace() { core_.ClearSpace(); }
  void ClearVersions() { core_.ClearVersions(); }
  void OnAdd() { core_.OnAdd(); }
  void OnRemove() { core_.OnRemove(); }
  void OnDownloadList() { core_.OnDownloadList(); }

  ContentLoader& core() { return core_; }
  ReportList* downloadList() const { return list_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  QPushButton* downloadButton() const { return download_; }

  // ContentForm.
  void showFields(const PhoneFieldTexts& texts) override;
  int rowCount() const override;
  std::string rowPath(int row) const override;
  void appendRow(const std::string& path, const std::string& sizeText) override;
  void deleteRow(int row) override;
  std::vector<int> selectedRows() const override;

 private:
  ContentLoader core_;
  ReportList* list_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* download_;
  QLabel* totalData_;
  QLabel* freeData_;
  QLabel* software_;
};

}  // namespace tarrowby
