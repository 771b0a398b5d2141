#pragma once
// The main frame's bar layout and window placement, kept in the user's settings under the key
// "Control Bar State" beside the connection settings: saved when the frame closes, restored
// before it is first shown.
#include <QByteArray>

namespace tarrowby {

struct BarState {
  QByteArray bars;       // QMainWindow::saveState
  QByteArray placement;  // QWidget::saveGeometry
};

// The settings key, below the user's settings key.
const char* BarStateKeyName();

// 1 when both values were written.
int SaveBarState(const BarState& state);
// 1 when both were read; a value missing or unreadable leaves its field empty.
int LoadBarState(BarState& state);

}  // namespace tarrowby
