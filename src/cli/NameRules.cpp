/*
 * Checks each file's names before anything is sent. For an application it checks the .jad's file
 * name against ApplicationRun::kMaxFileName. For a ring tone or wallpaper it checks the name that
 * ContentKind::PhoneName gives against ContentRun::kMaxPhoneName. It then checks that both the
 * file name and the name reported to the server are valid UTF-8. Only the first rule broken is
 * returned, prefixed with the path as given.
 */
#include "NameRules.h"

#include "Utf8Text.h"
#include "loaders/ApplicationRun.h"
#include "loaders/ContentKind.h"
#include "loaders/ContentRun.h"
#include "loaders/PathText.h"

namespace tarrowby {
namespace {

// The rule a name the phone stores breaks, or "".
std::string phoneNameRule(const std::string& name, std::size_t maxBytes) {
  // The checks run in order: empty, then length, then the first bad byte; the first one hit is
  // returned.
  if (name.empty()) return "the name is empty";
  // The length is counted in bytes, so a name with multi-byte characters can fail even when its
  // character count is within maxBytes.
  if (name.size() > maxBytes)
    return "the name the phone stores (" + name + ") is longer than " + std::to_string(maxBytes) +
           " bytes";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // 0x7F is DEL, which the check treats the same as the characters below 0x20.
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    if (c == '/' || c == '\\') return "the name holds a slash or backslash";
  }
  return {};
}

}  // namespace

std::string CheckNames(const LoadFile& file) {
  const std::string fileName = FileNameOf(file.path);
  std::string rule;
  std::string reported = fileName;  // what the report gives the server
  if (file.kind == FileKind::Application) {
    rule = phoneNameRule(fileName, ApplicationRun::kMaxFileName);
    // The server hears the .jar's name, while the phone rule above checks the .jad's name.
    reported = FileNameOf(JarPath(file.path));
  } else {
    const ContentKind& kind =
        file.kind == FileKind::RingTone ? ContentKind::RingTone() : ContentKind::Wallpaper();
    rule = phoneNameRule(kind.PhoneName(fileName), ContentRun::kMaxPhoneName);
  }
  // UTF-8 is checked only when the phone's rules pass, so a file reports a single rule.
  if (rule.empty() && (!IsValidUtf8(fileName) || !IsValidUtf8(reported)))
    rule = "the name is not valid UTF-8, which the server refuses";
  // The given path is passed through ValidUtf8 so the message itself stays valid UTF-8.
  return rule.empty() ? std::string() : ValidUtf8(file.given) + ": " + rule;
}

}  // namespace tarrowby
