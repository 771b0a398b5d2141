/*
 * Keeps registry keys in INI files through QSettings: a key path becomes a group and a value an
 * entry in it, whose stored text carries its type. Open picks the file that holds the key,
 * creating the key in the user file when none does, and the read and write methods then work
 * inside group_ of that one QSettings object. Each write syncs the file at once and maps a write
 * failure to kAccessDenied.
 */
#include "RegistryKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarrowby {
namespace {

using namespace registry_error;

// An empty key holds only this entry, so that it exists in the file. No value can be named so.
const QString kKeyMarker = QStringLiteral(".");
// decode treats "dword:" as a number only when exactly eight hex digits follow it.
const QString kDwordTag = QStringLiteral("dword:");
const QString kTextTag = QStringLiteral("sz:");

// "Software\Norvane\Quillon" -> "Software/Norvane/Quillon"; nothing for a malformed path.
std::optional<QString> groupFor(const std::string& path) {
  // "/" is refused because QSettings reads it as a group separator; empty names, from a doubled or
  // trailing backslash, are refused below.
  if (path.empty() || path.find('/') != std::string::npos) return std::nullopt;
  QStringList names = QString::fromStdString(path).split(QLatin1Char('\\'));
  for (const QString& n : names)
    if (n.isEmpty()) return std::nullopt;
  return names.join(QLatin1Char('/'));
}

bool validValueName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         QString::fromStdString(name) != kKeyMarker;
}

// A key counts as present only when its group holds an entry or a subgroup, which is why createIn
// writes the marker; endGroup returns s to the top level.
bool keyExists(QSettings& s, const QString& group) {
  s.beginGroup(group);
  bool exists = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
  s.endGroup();
  return exists;
}

// Whether the file can be written: an existing regular file that opens for writing, or a file
// that can be made in a folder that exists or can be made.
bool writable(const QString& file) {
  QFileInfo info(file);
  if (info.exists()) {
    if (!info.isFile()) return false;
    QFile f(file);
    return f.open(QIODevice::ReadWrite);
  }
  QDir dir = info.absoluteDir();
  // mkpath creates any missing folders as a side effect, even when no file is written afterwards.
  return dir.mkpath(QStringLiteral(".")) && QFileInfo(dir.absolutePath()).isWritable();
}

QString fileFor(RegistryRoot root) {
  return QString::fromStdString(root == RegistryRoot::CurrentUser ? UserRegistryFile()
                                                                  : MachineRegistryWriteFile());
}

// Makes the key exist in the file; kSuccess or the failure's code.
long createIn(const QString& file, const QString& group) {
  if (!writable(file)) return kAccessDenied;
  QSettings s(file, QSettings::IniFormat);
  // The marker is written only when the group is absent, so a key that already exists keeps its
  // values.
  if (!keyExists(s, group)) {
    s.setValue(group + QLatin1Char('/') + kKeyMarker, QString());
    s.sync();
    if (s.status() != QSettings::NoError) return kAccessDenied;
  }
  return kSuccess;
}

struct StoredValue {
  bool isDword = false;
  std::uint32_t dword = 0;
  std::string text;
};

// Eight lower-case hex digits, zero-padded: 10 becomes "dword:0000000a".
QString encodeDword(std::uint32_t v) {
  return kDwordTag + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

QString encodeText(const std::string& text) {
  QString t = QString::fromStdString(text);
  // Only a text that could be taken for a tagged value gets the prefix: "sz:abc" is stored as
  // "sz:sz:abc" and "abc" as itself; decode strips one "sz:" again.
  if (t.startsWith(kDwordTag) || t.startsWith(kTextTag)) t.prepend(kTextTag);
  return t;
}

StoredValue decode(const QVariant& v) {
  // A hand-written text with commas comes back as a list; join it again.
  QString s = v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                          : v.toString();
  StoredValue out;
  // A value such as "dword:12" or "dword:zzzzzzzz" fails these checks and is returned as text,
  // unchanged.
  if (s.startsWith(kDwordTag) && s.size() == kDwordTag.size() + 8) {
    bool ok = false;
    std::uint32_t n = s.mid(kDwordTag.size()).toUInt(&ok, 16);
    if (ok) {
      out.isDword = true;
      out.dword = n;
      return out;
    }
  }
  if (s.startsWith(kTextTag)) s.remove(0, kTextTag.size());
  out.text = s.toStdString();
  return out;
}

}  // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::RegistryKey(RegistryRoot root, const std::string& path) {
  Open(root, path, RegistryAccess::Read);
}

RegistryKey::~RegistryKey() { Close(); }

// Both helpers store the code in lastError_ and, when error is given, in *error; fail returns 0,
// succeed returns 1.
int RegistryKey::fail(long code, long* error) {
  lastError_ = code;
  if (error) *error = code;
  return 0;
}

int RegistryKey::succeed(long* error) {
  lastError_ = kSuccess;
  if (error) *error = kSuccess;
  return 1;
}

int RegistryKey::Open(RegistryRoot root, const std::string& path, RegistryAccess access) {
  // Any key still open is closed first, so an Open that fails leaves the object closed.
  Close();
  std::optional<QString> group = groupFor(path);
  if (!group) return fail(kInvalidParameter, nullptr);

  QString found;
  if (root == RegistryRoot::CurrentUser) {
    QString file = QString::fromStdString(UserRegistryFile());
    QSettings probe(file, QSettings::IniFormat);
    if (keyExists(probe, *group)) found = file;
  } else {
    // The machine files are probed in search order, and the first that holds the key is used, even
    // when it is not the file machine keys are written to.
    for (const std::string& f : MachineRegistryFiles()) {
      QString file = QString::fromStdString(f);
      QSettings probe(file, QSettings::IniFormat);
      if (keyExists(probe, *group)) {
        found = file;
        break;
      }
    }
  }

  if (found.isEmpty()) {
    // A missing key is created under CurrentUser whatever the root.
    QString userFile = QString::fromStdString(UserRegistryFile());
    long created = createIn(userFile, *group);
    if (created != kSuccess) return fail(created, nullptr);
    // For LocalMachine the new key lives in the user file, which is not opened here; settings_
    // stays null, so later reads fail with kInvalidHandle.
    if (root == RegistryRoot::LocalMachine) return succeed(nullptr);  // no key open
    found = userFile;
  }

  if (access == RegistryAccess::Full) {
    // Full access to a machine key is granted only when the key was found in the first machine
    // file, the one CreateKey writes to.
    bool mayWrite = root == RegistryRoot::CurrentUser ||
                    found == QString::fromStdString(MachineRegistryWriteFile());
    if (!mayWrite || !writable(found)) return fail(kAccessDenied, nullptr);
  }
  settings_ = std::make_unique<QSettings>(found, QSettings::IniFormat);
  group_ = group->toStdString();
  access_ = access;
  return succeed(nullptr);
}

int RegistryKey::Close() {
  if (!settings_) return 0;
  settings_->sync();
  // A read-only key reports success on close even when QSettings reports an error for the file.
  bool ok = settings_->status() == QSettings::NoError || access_ == RegistryAccess::Read;
  settings_.reset();
  group_.clear();
  return ok ? 1 : 0;
}

bool RegistryKey::IsOpen() const { return settings_ != nullptr; }

int RegistryKey::ReadDword(const std::string& name, std::uint32_t& value, long* error) {
  if (!settings_) return fail(kInvalidHandle, error);
  if (!validValueName(name)) return fail(kInvalidParameter, error);
  QString key = QString::fromStdString(group_ + "/" + name);
  if (!settings_->contains(key)) return fail(kFileNotFound, error);
  StoredValue v = decode(settings_->value(key));
  if (!v.isDword) return fail(kInvalidData, error);
  value = v.dword;
  return succeed(error);
}

int RegistryKey::ReadString(const std::string& name, char* buffer, std::size_t size, long* error) {
  if (!buffer) return fail(kInvalidParameter, error);
  // The buffer is zeroed before the read, so after any later failure it holds an empty text, and
  // on success the byte after the copied text is already the terminator.
  std::memset(buffer, 0, size);
  std::string text;
  if (!ReadString(name, text, size, error)) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return 1;
}

int RegistryKey::ReadString(const std::string& name, std::string& text, std::size_t size,
                            long* error) {
  if (!settings_) return fail(kInvalidHandle, error);
  if (!validValueName(name)) return fail(kInvalidParameter, error);
  QString key = QString::fromStdString(group_ + "/" + name);
  if (!settings_->contains(key)) return fail(kFileNotFound, error);
  StoredValue v = decode(settings_->value(key));
  if (v.isDword) return fail(kInvalidData, error);
  // size counts the terminator: with size 260 a 259-character text fits and a 260-character one
  // gives kMoreData.
  if (v.text.size() + 1 > size) return fail(kMoreData, error);
  text = v.text;
  return succeed(error);
}

int RegistryKey::WriteDword(const std::string& name, std::uint32_t value, long* error) {
  if (!settings_) return fail(kInvalidHandle, error);
  if (access_ != RegistryAccess::Full) return fail(kAccessDenied, error);
  if (!validValueName(name)) return fail(kInvalidParameter, error);
  // Checked on each write as well as at Open, so a file that became read-only after Open fails
  // here with kAccessDenied.
  if (!writable(settings_->fileName())) return fail(kAccessDenied, error);
  settings_->setValue(QString::fromStdString(group_ + "/" + name), encodeDword(value));
  settings_->sync();
  if (settings_->status() != QSettings::NoError) return fail(kAccessDenied, error);
  return succeed(error);
}

int RegistryKey::WriteString(const std::string& name, const std::string& text, long* error) {
  if (!settings_) return fail(kInvalidHandle, error);
  if (access_ != RegistryAccess::Full) return fail(kAccessDenied, error);
  if (!validValueName(name)) return fail(kInvalidParameter, error);
  if (!writable(settings_->fileName())) return fail(kAccessDenied, error);
  settings_->setValue(QString::fromStdString(group_ + "/" + name), encodeText(text));
  settings_->sync();
  if (settings_->status() != QSettings::NoError) return fail(kAccessDenied, error);
  return succeed(error);
}

int RegistryKey::CreateKey(RegistryRoot root, const std::string& path) {
  std::optional<QString> group = groupFor(path);
  if (!group) return 0;
  // The root only chooses the file, the user file or the first machine file; no key is left open.
  return createIn(fileFor(root), *group) == kSuccess ? 1 : 0;
}

int RegistryKey::DeleteKey(RegistryRoot root, const std::string& path) {
  std::optional<QString> group = groupFor(path);
  if (!group) return 0;
  QString file = fileFor(root);
  QSettings s(file, QSettings::IniFormat);
  // Fails for a missing key, for one with subkeys and for a file that cannot be written; otherwise
  // removing the group drops its values and the marker together.
  if (!keyExists(s, *group)) return 0;
  s.beginGroup(*group);
  bool hasSubkeys = !s.childGroups().isEmpty();
  s.endGroup();
  if (hasSubkeys || !writable(file)) return 0;
  s.remove(*group);
  s.sync();
  return s.status() == QSettings::NoError ? 1 : 0;
}

}  // namespace tarrowby
