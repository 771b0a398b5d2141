#include "BarState.h"

#include <string>

#include "common/RevealText.h"
#include "prefs/RegistryKey.h"

namespace tarrowby {
namespace {

constexpr const char* kKeyName = "Control Bar State";
constexpr const char* kBarsValue = "Bars";
constexpr const char* kPlacementValue = "Window Placement";
// Base64 of Qt's saved state; far larger than any real layout needs.
constexpr std::size_t kMaxText = 64 * 1024;

std::string keyPath() { return RevealText(Protected::SettingsKeyPath) + "\\" + kKeyName; }

QByteArray readValue(RegistryKey& key, const char* name) {
  std::string text;
  if (key.ReadString(name, text, kMaxText) != 1) return {};
  return QByteArray::fromBase64(QByteArray::fromStdString(text));
}

}  // namespace

const char* BarStateKeyName() { return kKeyName; }

int SaveBarState(const BarState& state) {
  RegistryKey key;
  if (key.Open(RegistryRoot::CurrentUser, keyPath(), RegistryAccess::Full) != 1) return 0;
  return key.WriteString(kBarsValue, state.bars.toBase64().toStdString()) == 1 &&
                 key.WriteString(kPlacementValue, state.placement.toBase64().toStdString()) == 1
             ? 1
             : 0;
}

int LoadBarState(BarState& state) {
  state = BarState{};
  RegistryKey key;
  // A missing key is made empty on open, as with every key of the program: nothing to restore.
  if (key.Open(RegistryRoot::CurrentUser, keyPath(), RegistryAccess::Read) != 1 || !key.IsOpen())
    return 0;
  state.bars = readValue(key, kBarsValue);
  state.placement = readValue(key, kPlacementValue);
  return !state.bars.isEmpty() && !state.placement.isEmpty() ? 1 : 0;
}

}  // namespace tarrowby
