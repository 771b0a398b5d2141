#pragma once
// The platform's wait cursor over the whole program while a request runs without a wait
// display of its own. QtWaitCursor implements it for the window; any thread may call it.
namespace tarrowby {

class WaitCursor {
 public:
  virtual ~WaitCursor() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
};

// Shows the cursor for as long as it lives; no cursor at all is fine.
class WaitCursorShown {
 public:
  explicit WaitCursorShown(WaitCursor* cursor) : cursor_(cursor) {
    if (cursor_) cursor_->show();
  }
  ~WaitCursorShown() {
    if (cursor_) cursor_->hide();
  }
  WaitCursorShown(const WaitCursorShown&) = delete;
  WaitCursorShown& operator=(const WaitCursorShown&) = delete;

 private:
  WaitCursor* cursor_;
};

}  // namespace tarrowby
