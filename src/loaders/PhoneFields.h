#pragma once
// The phone's figures a loader view shows: its space counters and software versions, as the
// texts pushed to the form's fields. The application loader shows all four counters; the ring
// tone and wallpaper loaders only the two data-space ones.
#include <cstdint>
#include <string>

namespace tarrowby {

class PhoneLink;

struct PhoneFieldTexts {
  std::string totalData;
  std::string freeData;
  std::string totalProg;
  std::string freeProg;
  std::string amp;
  std::string midp;
  std::string cldc;
  std::string software;
};

// One space counter as shown: its bytes as an unsigned count, in kilobytes ("%6.2f KBytes").
std::string SpaceText(std::int32_t bytes);

class PhoneFields {
 public:
  explicit PhoneFields(bool programSpace) : programSpace_(programSpace) {}

  void ShowSpace(const PhoneLink& link);
  void ShowVersions(const PhoneLink& link);
  // The fields this view shows for space (four or two) to "Unknown".
  void ClearSpace();
  // The four version fields to "Unknown".
  void ClearVersions();
  // What a view shows when it opens: the phone's figures when one is connected, else "Unknown".
  void ShowConnectedOrUnknown(const PhoneLink& link);

  const PhoneFieldTexts& texts() const { return texts_; }

 private:
  bool programSpace_;
  PhoneFieldTexts texts_;
};

}  // namespace tarrowby
