#pragma once
// What the phone-link tests put around a PhoneLink: the real virtual phone and libvesk, a
// scripted prompter that also notes whether the wait was up at each message, a recording
// directory list, an account phone list, and content files the phone accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/WaitHost.h"
#include "common/WorkerFlags.h"
#include "phone/AccountPhones.h"
#include "phone/DirectoryList.h"
#include "phone/PhoneLink.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace tarrowby::test {

// A ScriptedPrompter that also records the wait depth at each message, so a test sees whether
// a message was shown over the wait display or with it taken down.
class WaitNotingPrompter : public Prompter {
 public:
  explicit WaitNotingPrompter(const CountingWaitHost& wait) : wait_(wait) {}
  Answer message(const std::string& text, const std::string& caption, Buttons buttons,
                 Icon icon) override {
    {
      std::lock_guard lock(m_);
      depths_.push_back(wait_.depth());
    }
    return script.message(text, caption, buttons, icon);
  }
  bool askProxyCredentials(ProxyCredentials& out) override {
    return script.askProxyCredentials(out);
  }
  std::vector<std::string> chooseFiles(const FileChoice& c) override {
    return script.chooseFiles(c);
  }
  std::vector<int> depths() const {
    std::lock_guard lock(m_);
    return depths_;
  }

  ScriptedPrompter script;

 private:
  const CountingWaitHost& wait_;
  mutable std::mutex m_;
  std::vector<int> depths_;
};

// The loader view's list as plain rows.
class RecordingList : public DirectoryList {
 public:
  struct Row {
    std::string text, size;
    int itemData = -1;
  };
  void deleteAllRows() override {
    rows.clear();
    ++clears;
  }
  void insertRow(int row, const std::string& text, int itemData) override {
    rows.insert(rows.begin() + row, Row{text, "", itemData});
  }
  void setSizeText(int row, const std::string& text) override { rows.at(row).size = text; }
  std::vector<Row> rows;
  int clears = 0;
};

// The account's phone list as the server would give it.
class TestAccount : public AccountPhones {
 public:
  TestAccount(int limit, std::vector<std::string> imeis)
      : limit_(limit), imeis_(std::move(imeis)) {}
  int GetPhonesUsed() const override { return static_cast<int>(imeis_.size()); }
  int GetPhoneLimit() const override { return limit_; }
  bool HasPhone(const std::string& imei) const override {
    for (const auto& known : imeis_)
      if (lower(known) == lower(imei)) return true;
    return false;
  }

 private:
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  int limit_;
  std::vector<std::string> imeis_;
};

// Content the virtual phone accepts.
inline std::vector<std::uint8_t> midiType0(std::size_t size) {
  std::vector<std::uint8_t> b = {'M',  'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0};
  b.resize(size, 0);
  return b;
}
inline std::vector<std::uint8_t> gif(std::size_t size) {
  std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  b.resize(size, 0);
  return b;
}
// A ring-tone or wallpaper install record: one length byte, the name, the file's bytes.
inline std::vector<std::uint8_t> contentRecord(const std::string& name,
                                               const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  r.insert(r.end(), bytes.begin(), bytes.end());
  return r;
}

// Writes App.jad and App.jar (a .jar of jarSize bytes) into folder; returns the install base.
inline std::string writeApplication(const std::string& folder, const std::string& base,
                                    const std::string& version, std::size_t jarSize) {
  std::vector<char> jar(jarSize, 0);
  jar[0] = 'P';
  jar[1] = 'K';
  jar[2] = 3;
  jar[3] = 4;
  std::ofstream(folder + "/" + base + ".jar", std::ios::binary).write(jar.data(), jar.size());
  std::ofstream(folder + "/" + base + ".jad", std::ios::binary)
      << "MIDlet-Name: " << base << "\nMIDlet-Vendor: Tarrowby Tests\nMIDlet-Version: " << version
      << "\nMIDlet-Jar-URL: " << base << ".jar\nMIDlet-Jar-Size: " << jarSize << "\n";
  return folder + "/" + base;
}

// How often the phone's log holds text.
inline int countInLog(const VirtualPhone& phone, const std::string& text) {
  const std::string log = phone.log();
  int n = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
    ++n;
  return n;
}

// One PhoneLink wired to a running virtual phone, with everything a test looks at.
class LinkFixture : public ::testing::Test {
 protected:
  // Starts the phone and builds the link; the link's settings follow `settings`.
  void startPhone(PhoneOptions options) {
    settings.comPort = options.port;
    settings.usb = options.usb ? 1 : 0;
    phone = std::make_unique<VirtualPhone>(std::move(options));
    phone->start();
    setenv("TARROWBY_PORTS", phone->portsDir().c_str(), 1);
    PhoneLinkContext ctx;
    ctx.libs = vesk_library_table();
    ctx.prompter = &prompter;
    ctx.wait = &wait;
    ctx.pump = &pump;
    ctx.clock = &clock;
    ctx.settings = [this] { return settings; };
    ctx.directory = &list;
    link = std::make_unique<PhoneLink>(ctx);
  }

  void TearDown() override {
    if (link && link->IsConnected()) link->Disconnect();
    link.reset();
    phone.reset();
    unsetenv("TARROWBY_VESK_CONNECT_TIMEOUT_MS");
  }

  // Installs content on the phone through the libraries, as the loader views do.
  std::int32_t installContent(const std::string& name, const std::vector<std::uint8_t>& bytes,
                              std::int32_t type) {
    const auto record = contentRecord(name, bytes);
    return link->libs()->VUSBSendRequest(record.data(), static_cast<std::uint32_t>(record.size()),
                                         nullptr, 0, type);
  }
  std::int32_t installApplication(const std::string& base) {
    return link->libs()->VUSBSendRequest(base.c_str(), 0, nullptr, 0, 0);
  }

  LinkSettings settings;
  CountingWaitHost wait;
  WaitNotingPrompter prompter{wait};
  BlockingPump pump;
  ScaledClock clock{0.0};
  RecordingList list;
  std::unique_ptr<VirtualPhone> phone;
  std::unique_ptr<PhoneLink> link;
};

inline bool allZero(const PhoneIdentity& id) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&id);
  for (std::size_t i = 0; i < sizeof id; ++i)
    if (b[i] != 0) return false;
  return true;
}

}  // namespace tarrowby::test
