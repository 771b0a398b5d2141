/*
 * Works out the phone's answer to each frame. handle counts wire bytes, answers corrupt frames,
 * names the request, asks the fault script, and then passes control to begin for transfer headers
 * or to serve for everything else. A transfer's state is the header, the bytes collected so far
 * and the frame bytes counted. begin fills it in, data appends to it, and commit checks what
 * arrived and writes it to the store. Commit, abort, end, a refused begin, a fault answer to a
 * begin and a dropped line all clear it. Every reply goes through answer, which also counts its
 * bytes while a transfer is active.
 */
#include "PhoneService.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "ContentChecks.h"
#include "vesk/vsl_vfl.h"
#include "vesk/vusb.h"
#include "vesk/wire/LineProtocol.h"

namespace vesk::virtualphone {

using wire::Frame;
using wire::Kind;

namespace {

constexpr std::size_t kMaxName = 16;

// Gives printable ASCII back unchanged and writes every other byte as \xNN, so names from the line
// cannot put control characters into the log. For example, "a\nb" becomes "a\x0ab".
std::string quoted(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

// The answer to a store that could not take what was sent; 0 when it did.
std::int32_t stored(Store::Written written, const std::string& name, std::string& text) {
  // Failed, and any value the switch does not list, fall through to the general write error after
  // it.
  switch (written) {
    case Store::Written::Ok:
      return 0;
    case Store::Written::Full:
      text = "the phone's store is full: " + quoted(name) + " could not be written";
      return VUSB_ERR_FULL;
    case Store::Written::Failed:
      break;
  }
  text = "the phone could not write " + quoted(name);
  return VUSB_ERR_APPLICATION;
}

}  // namespace

// Every type except ringtone and wallpaper is named "install", including unsupported ones. A fault
// rule for "install" therefore also catches headers that begin will later refuse.
std::string transferRequestName(std::int32_t type) {
  if (type == VUSB_REQUEST_RINGTONE) return "ringtone";
  if (type == VUSB_REQUEST_WALLPAPER) return "wallpaper";
  return "install";
}

PhoneService::PhoneService(Profile profile, Store& store, FaultScript& faults, bool usb, LogFn log)
    : profile_(std::move(profile)),
      store_(store),
      faults_(faults),
      usb_(usb),
      log_(std::move(log)) {}

// The free space is clamped at zero when the store uses more than the profile's total. For
// example, a total of 1048576 with 1048600 used reports 0 free. Every number is printed with %d,
// which is why the profile caps totals at 0x7FFFFFFF.
std::string PhoneService::deviceInfoText() const {
  const auto freeOf = [](std::uint32_t total, std::uint64_t used) {
    return used >= total ? 0u : std::uint32_t(total - used);
  };
  char text[512];
  std::snprintf(text, sizeof text, "%d@%d@%d@%d@%s@%s@%s@%s", int(profile_.dataTotal),
                int(freeOf(profile_.dataTotal, store_.dataUsed())), int(profile_.programTotal),
                int(freeOf(profile_.programTotal, store_.programUsed())),
                profile_.ampVersion.c_str(), profile_.jamVersion.c_str(),
                profile_.kvmVersion.c_str(), profile_.swVersion.c_str());
  return text;
}

void PhoneService::lineDropped() { transfer_ = Transfer{}; }

PhoneService::Outcome PhoneService::answer(const Frame& request, std::int32_t code,
                                           const std::string& text,
                                           std::vector<std::uint8_t> data) {
  // The reply frame has the request's kind with the reply bit set and the same sequence number, so
  // the other side can pair it with its request.
  wire::Reply reply{code, text, std::move(data)};
  const auto payload = wire::encodeReply(reply);
  Outcome out;
  out.action = Action::Answer;
  out.bytes = wire::encodeFrame(std::uint8_t(request.kind | wire::kReplyBit), request.seq,
                                payload.data(), payload.size());
  // During a transfer, replies count toward the wire total alongside the incoming frames counted
  // in handle.
  if (transfer_.active) transfer_.wire += out.bytes.size();
  return out;
}

PhoneService::Outcome PhoneService::handle(wire::FrameParser::Result result, const Frame& f) {
  // An incoming frame is counted before anything else, corrupt ones included, with the framing
  // overhead added to its payload.
  if (transfer_.active) transfer_.wire += f.payload.size() + wire::kOverhead;
  // A corrupt frame is answered at once, before the fault script is asked, so fault rules never
  // apply to it.
  if (result == wire::FrameParser::Result::Corrupt) {
    log_(std::string("request ") + wire::kindName(f.kind) + " -> 12 checksum failed");
    return answer(f, VUSB_ERR_CORRUPTED, "frame checksum failed");
  }

  std::string name = wire::kindName(f.kind);
  wire::TransferHeader header;
  const bool isBegin = f.kind == std::uint8_t(Kind::Begin);
  bool headerOk = false;
  if (isBegin) {
    headerOk = wire::decodeTransferHeader(f.payload.data(), f.payload.size(), header);
    // A begin frame is matched by the kind of transfer it announces. An unreadable header falls
    // back to the name "begin".
    name = headerOk ? transferRequestName(header.type) : "begin";
  }
  // An empty name means kindName has no name for this kind.
  if (name.empty()) {
    log_("request kind " + std::to_string(f.kind) + " -> 9 not understood");
    return answer(f, VUSB_ERR_NOT_UNDERSTOOD, "request not understood");
  }
  // The store is reloaded before every request except a transfer's data pieces.
  if (f.kind != std::uint8_t(Kind::Data)) store_.reload();

  // Problems found while re-reading the script are logged at once, even when no rule matches.
  const auto rule = faults_.match(name);
  for (const auto& problem : faults_.takeProblems()) log_(problem);
  bool hangupInTransfer = false;
  if (rule) {
    switch (rule->action) {
      case FaultRule::Action::Code:
        log_("request " + name + " -> " + std::to_string(rule->code) + " (fault script)");
        // A fault answer to a begin clears any earlier transfer, so later data and commit frames
        // are answered with "no transfer in progress".
        if (isBegin) transfer_ = Transfer{};
        return answer(f, rule->code, "fault: code " + std::to_string(rule->code));
      case FaultRule::Action::Silent:
        log_("request " + name + " -> no answer (fault script)");
        if (isBegin) transfer_ = Transfer{};
        return Outcome{};
      case FaultRule::Action::Hangup:
        // A hang-up on a readable transfer header is put off: the header is accepted, and the line
        // is dropped on the first data frame, which models losing the line partway through a
        // transfer.
        if (isBegin && headerOk) {
          hangupInTransfer = true;  // accept the header, drop the line when data arrives
        } else {
          log_("request " + name + " -> hang-up (fault script)");
          // A hang-up on any other request, a data frame during a transfer included, returns
          // straight away. The transfer state is left for lineDropped to clear.
          return Outcome{Action::Hangup, {}};
        }
        break;
    }
  }
  if (isBegin) {
    if (!headerOk) {
      log_("request begin -> 9 transfer header not understood");
      transfer_ = Transfer{};
      return answer(f, VUSB_ERR_NOT_UNDERSTOOD, "transfer header not understood");
    }
    return begin(f, header, hangupInTransfer);
  }
  return serve(f, name, hangupInTransfer);
}

// The hang-up flag is not used here, because transfer headers never reach serve.
PhoneService::Outcome PhoneService::serve(const Frame& f, const std::string& name, bool) {
  switch (Kind(f.kind)) {
    case Kind::Hello: {
      // The first payload byte only tells the log which link the library says it uses. The answer
      // text always follows usb_, which is set at construction.
      const bool viaUsb = !f.payload.empty() && f.payload[0] == 1;
      log_(std::string("request connect (") + (viaUsb ? "usb" : "serial") + ") -> 0");
      return answer(f, 0, profile_.model() + (usb_ ? " on USB" : " on serial"));
    }
    case Kind::SimId:
      if (!profile_.simPresent) {
        log_("request simid -> 1030 no SIM");
        return answer(f, VFL_ERR_NO_SIM, "no SIM");
      }
      log_("request simid -> 0");
      return answer(f, 0, "", {profile_.simId.begin(), profile_.simId.end()});
    case Kind::Number:
      log_("request number -> 0 " + profile_.phoneNumber);
      return answer(f, 0, "", {profile_.phoneNumber.begin(), profile_.phoneNumber.end()});
    case Kind::Info:
      log_("request info -> 0 " + profile_.model());
      return answer(f, 0, "", {profile_.info.begin(), profile_.info.end()});
    case Kind::Tiering: {
      const auto buffer = profile_.tieringBuffer();
      log_("request tiering -> 0");
      return answer(f, 0, "", {buffer.begin(), buffer.end()});
    }
    case Kind::Bye:
      log_("request disconnect -> 0");
      return answer(f, 0, "bye");
    case Kind::Start: {
      const std::string settings(f.payload.begin(), f.payload.end());
      log_("request start \"" + quoted(settings) + "\" -> 0");
      return answer(f, 0, "channel open");
    }
    case Kind::DevInfo: {
      const std::string text = deviceInfoText();
      log_("request devinfo -> 0 " + text);
      return answer(f, 0, "", {text.begin(), text.end()});
    }
    case Kind::Dir: {
      auto records = store_.directoryRecords();
      log_("request dir -> 0 " + std::to_string(store_.entries().size()) + " entries, " +
           std::to_string(records.size()) + " bytes");
      return answer(f, 0, "", std::move(records));
    }
    case Kind::Data:
      return data(f);
    case Kind::Commit:
      return commit(f);
    case Kind::Abort:
      // Commit, data and abort each check for an active transfer themselves.
      return abort(f);
    case Kind::End:
      log_("request end -> 0");
      transfer_ = Transfer{};
      return answer(f, 0, "channel closed");
    // Begin frames are handled in handle, so one that reaches serve gets the not-understood answer
    // below.
    case Kind::Begin:
      break;
  }
  log_("request " + name + " -> 9 not understood");
  return answer(f, VUSB_ERR_NOT_UNDERSTOOD, "request not understood");
}

PhoneService::Outcome PhoneService::begin(const Frame& f, const wire::TransferHeader& h,
                                          bool hangupInTransfer) {
  const std::string name = transferRequestName(h.type);
  // The transfer is cleared before any check, so a refused header leaves no transfer behind.
  transfer_ = Transfer{};
  auto refuse = [&](std::int32_t code, const std::string& text) {
    log_("request " + name + " -> " + std::to_string(code) + " " + text);
    return answer(f, code, text);
  };
  const bool application = h.type == VUSB_REQUEST_J2ME;
  if (!application && h.type != VUSB_REQUEST_RINGTONE && h.type != VUSB_REQUEST_WALLPAPER)
    return refuse(VUSB_ERR_UNSUPPORTED_TYPE,
                  "content type " + std::to_string(h.type) + " is not supported");
  // An application must bring two files, the .jad first and then the .jar. A ringtone or wallpaper
  // brings exactly one.
  if (h.files.size() != (application ? 2u : 1u))
    return refuse(VUSB_ERR_NOT_UNDERSTOOD, "transfer header not understood");
  // An application is listed under its .jar name; content under the name it came with.
  const std::string& listed = h.files.back().name;
  if (!isStorableName(listed) || (application && !isStorableName(h.files[0].name)))
    return refuse(VUSB_ERR_PERMISSION_DENIED, "name \"" + quoted(listed) + "\" cannot be stored");
  // Only the listed name has this length limit; the .jad name of an application only has to be
  // storable.
  if (listed.size() > kMaxName)
    return refuse(VUSB_ERR_NAME_TOO_LONG,
                  "name " + quoted(listed) + " is longer than 16 characters");
  // Everything announced must fit the space at all; this also bounds what the phone holds
  // in memory for the transfer.
  const std::uint32_t total = application ? profile_.programTotal : profile_.dataTotal;
  // Here the size is checked against the whole space, not the free space. Free space is checked at
  // commit, when it can count the space freed by replacing an older version.
  if (h.totalSize() > total)
    return refuse(VUSB_ERR_FULL, quoted(listed) + " is larger than the whole space");

  transfer_.active = true;
  transfer_.header = h;
  transfer_.hangupOnData = hangupInTransfer;
  // Reserves room for everything announced, but for at most 16 MiB; a larger transfer grows the
  // buffer as its data arrives.
  transfer_.bytes.reserve(std::size_t(std::min<std::uint64_t>(h.totalSize(), 16u << 20)));
  // The header frame is counted here because clearing the transfer above threw away the count
  // handle made. The ready reply is added by answer, since the transfer is active by then.
  transfer_.wire = f.payload.size() + wire::kOverhead;
  log_("request " + name + " " + quoted(listed) + " (" + std::to_string(h.totalSize()) +
       " bytes) -> 0 ready");
  return answer(f, 0, "ready");
}

PhoneService::Outcome PhoneService::data(const Frame& f) {
  if (!transfer_.active) {
    log_("request data -> 21 no transfer in progress");
    return answer(f, VUSB_ERR_ABORTED, "no transfer in progress");
  }
  if (transfer_.hangupOnData) {
    log_("request data -> hang-up in the middle of the transfer (fault script)");
    return Outcome{Action::Hangup, {}};
  }
  // More data than the header announced ends the transfer. For example, with 1000 bytes announced
  // and 900 received, a 200-byte piece is refused, and a later commit is answered with "no
  // transfer in progress".
  if (transfer_.bytes.size() + f.payload.size() > transfer_.header.totalSize()) {
    log_("request data -> 12 more bytes than announced");
    transfer_.active = false;
    return answer(f, VUSB_ERR_CORRUPTED, "more bytes than announced");
  }
  transfer_.bytes.insert(transfer_.bytes.end(), f.payload.begin(), f.payload.end());
  return answer(f, 0, "");
}

// Runs only from commit, after it has made sure the collected bytes are exactly the announced
// total. It splits them into the .jad and the .jar by the .jad's announced size.
std::int32_t PhoneService::checkApplication(std::string& text) {
  const auto& jadFile = transfer_.header.files[0];
  const auto& jarFile = transfer_.header.files[1];
  // Both files lie in the transfer's bytes, the .jad first: looked at there, not copied.
  const std::span<const std::uint8_t> all(transfer_.bytes);
  const auto jad = all.first(jadFile.size);
  const auto jar = all.subspan(jadFile.size);
  const std::string jadText(reinterpret_cast<const char*>(jad.data()), jad.size());
  JadInfo info;
  if (!parseJad(jadText, info)) {
    text = quoted(jadFile.name) + " lacks MIDlet-Name, MIDlet-Version or a numeric MIDlet-Jar-Size";
    return VUSB_ERR_INVALID_JAR;
  }
  // The MIDlet-Jar-Size in the .jad must equal the number of .jar bytes that actually arrived.
  if (info.jarSize != jar.size()) {
    text = "MIDlet-Jar-Size " + std::to_string(info.jarSize) + " differs from " +
           quoted(jarFile.name) + " (" + std::to_string(jar.size()) + " bytes)";
    return VUSB_ERR_INVALID_JAR;
  }
  if (!looksLikeJar(jar.data(), jar.size())) {
    text = quoted(jarFile.name) + " is not a JAR archive";
    return VUSB_ERR_INVALID_JAR;
  }
  // A program already installed is looked up by MIDlet-Name and MIDlet-Vendor. A found version
  // that is equal or newer refuses the install; an older one makes this an update.
  const StoreEntry* installed = store_.findApplication(info.name, info.vendor);
  if (installed) {
    const int order = compareVersions(info.version, installed->version);
    if (order == 0) {
      text = info.name + " " + info.version + " is already installed";
      return VUSB_ERR_ALREADY_INSTALLED;
    }
    if (order < 0) {
      text = info.name + " " + installed->version + " is installed, newer than " + info.version;
      return VUSB_ERR_OLDER;
    }
  }
  // An update frees the old version's space. For example, with 3000 used, an old version of 1000,
  // a new .jar of 2500 and a total of 4000, 2000 + 2500 is more than 4000, so the install fails
  // with 2000 free reported.
  const std::uint64_t freed = installed ? installed->size : 0;
  const std::uint64_t used = store_.programUsed() - freed;
  if (used + jar.size() > profile_.programTotal) {
    text = "no room for " + quoted(jarFile.name) + ": " + std::to_string(jar.size()) + " bytes, " +
           std::to_string(profile_.programTotal - used) + " free";
    return VUSB_ERR_FULL;
  }
  // Decides whether the success text ends in "(U)" for an update or "(I)" for a new install.
  const bool update = installed != nullptr;
  if (const std::int32_t code = stored(
          store_.installApplication(jarFile.name, info.name, info.vendor, info.version, jad, jar),
          jarFile.name, text))
    return code;
  text = "installed " + quoted(jarFile.name) + (update ? " (U)" : " (I)");
  return 0;
}

std::int32_t PhoneService::checkContent(ContentKind kind, std::string& text) {
  const std::string& name = transfer_.header.files[0].name;
  const auto& bytes = transfer_.bytes;
  const bool ringTone = kind == ContentKind::RingTone;
  // The format is checked before the free space: a ringtone must be a type 0 MIDI file and a
  // wallpaper a GIF.
  if (ringTone ? !isMidiType0(bytes.data(), bytes.size()) : !isGif(bytes.data(), bytes.size())) {
    text = quoted(name) + (ringTone ? " is not a Type 0 MIDI file" : " is not a GIF picture");
    return VUSB_ERR_UNSUPPORTED_TYPE;
  }
  const StoreEntry* existing = store_.findContent(kind, name);
  // Content of the same kind and name is replaced, so its size counts as free.
  const std::uint64_t used = store_.dataUsed() - (existing ? existing->size : 0);
  if (used + bytes.size() > profile_.dataTotal) {
    text = "no room for " + quoted(name) + ": " + std::to_string(bytes.size()) + " bytes, " +
           std::to_string(profile_.dataTotal > used ? profile_.dataTotal - used : 0) + " free";
    return VUSB_ERR_FULL;
  }
  if (const std::int32_t code = stored(store_.installContent(kind, name, bytes), name, text))
    return code;
  text = "installed " + quoted(name) + " (I)";
  return 0;
}

PhoneService::Outcome PhoneService::abort(const Frame& f) {
  // Aborting with no transfer active still answers 0.
  if (!transfer_.active) {
    log_("request abort -> 0 no transfer in progress");
    return answer(f, 0, "no transfer in progress");
  }
  log_("request abort -> 0 dropped " + quoted(transfer_.header.files.back().name) + " after " +
       std::to_string(transfer_.bytes.size()) + " of " +
       std::to_string(transfer_.header.totalSize()) + " bytes");
  transfer_ = Transfer{};
  return answer(f, 0, "transfer dropped");
}

PhoneService::Outcome PhoneService::commit(const Frame& f) {
  if (!transfer_.active) {
    log_("request commit -> 21 no transfer in progress");
    return answer(f, VUSB_ERR_ABORTED, "no transfer in progress");
  }
  const std::uint64_t expected = transfer_.header.totalSize();
  std::int32_t code;
  std::string text;
  // Any shortfall in the received bytes is reported as incomplete without looking at the content.
  if (transfer_.bytes.size() != expected) {
    code = VUSB_ERR_INCOMPLETE;
    text = "got " + std::to_string(transfer_.bytes.size()) + " of " + std::to_string(expected) +
           " bytes";
  } else if (transfer_.header.type == VUSB_REQUEST_J2ME) {
    code = checkApplication(text);
  } else {
    code = checkContent(transfer_.header.type == VUSB_REQUEST_RINGTONE ? ContentKind::RingTone
                                                                       : ContentKind::Wallpaper,
                        text);
  }
  const std::string name = transferRequestName(transfer_.header.type);
  // The reply is built while the transfer is still active, so the logged wire total includes the
  // commit reply itself.
  Outcome out = answer(f, code, text);
  const std::uint64_t payload = transfer_.bytes.size();
  const std::uint64_t wireBytes = transfer_.wire;
  log_("request commit " + name + " -> " + std::to_string(code) + " " + text);
  log_("transfer " + quoted(transfer_.header.files.back().name) + ": payload " +
       std::to_string(payload) + " bytes, wire " + std::to_string(wireBytes) + " bytes");
  // Commit always ends the transfer, whatever code it answers with.
  transfer_ = Transfer{};
  return out;
}

}  // namespace vesk::virtualphone
