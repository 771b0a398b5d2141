#pragma once
// The form behind "Load Ring Tones": Type 0 MIDI files collected in the download list
// (1017), "&Add ..." (1018), "&Remove" (1020), "Down&load..." (1002).
#include "CContentLoaderView.h"

namespace tarrowby {

class CMidiLoaderView : public CContentLoaderView {
  Q_OBJECT

 public:
  explicit CMidiLoaderView(LoaderFrame& frame, QWidget* parent = nullptr);
};

}  // namespace tarrowby
