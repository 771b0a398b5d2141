#pragma once
// The count behind the frame's "Please Wait..." display: the first begin shows it and disables
// the frame, the end that brings the count back to zero undoes both. Ends beyond the begins
// change nothing. Used on the user-interface thread only.

namespace tarrowby {

class WaitCounter {
 public:
  // True when the display is to be shown now (it was not shown).
  bool begin() {
    const bool show = !visible_;
    visible_ = true;
    ++depth_;
    return show;
  }
  // True when the display is to be hidden now (the count reached zero).
  bool end() {
    if (depth_ == 0) return false;
    if (--depth_ > 0) return false;
    visible_ = false;
    return true;
  }
  int depth() const { return depth_; }
  bool visible() const { return visible_; }

 private:
  int depth_ = 0;
  bool visible_ = false;
};

}  // namespace tarrowby
