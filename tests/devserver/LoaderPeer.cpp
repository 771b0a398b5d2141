/*
 * Speaks the loader's protocol from the test side. Fields are packed into a wddxPacket XML struct,
 * a timestamp is added, the packet is URL-encoded into a RequestString form body ending in a zero
 * byte, and the body is posted over HTTPS with libcurl. Each post sends the session cookie kept
 * from earlier answers, so a login followed by history or update on the same LoaderPeer reuses
 * that session. Free helpers read single variables, or the ENTRIES array, back out of answer XML
 * with pugixml.
 */
#include "LoaderPeer.h"

#include <curl/curl.h>

#include <pugixml.hpp>
#include <stdexcept>

namespace tarrowby::test {

namespace {

// Replaces the five XML special characters with entities so a name can sit in the single-quoted
// attribute and a value in the string element; for example "a<b" becomes "a&lt;b".
std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Compares byte by byte after tolower; the cast to unsigned char keeps bytes above 127 valid
// arguments to tolower.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// libcurl write callback. Returning size * count tells curl that every byte was taken; any other
// count would abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, line ending included. Lines with no colon, such as the
// status line and the blank end line, change nothing.
size_t collectHeader(char* data, size_t size, size_t count, void* target) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  auto* answer = static_cast<HttpAnswer*>(target);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (sameIgnoringCase(name, "Set-Cookie")) answer->setCookies.push_back(value);
    // std::stoll throws if the Content-Length value does not start with a number.
    if (sameIgnoringCase(name, "Content-Length")) answer->contentLength = std::stoll(value);
  }
  return size * count;
}

// Searches the whole document at any depth and returns the first var in document order whose name
// matches regardless of case, or a null node if none matches.
pugi::xml_node findVar(const pugi::xml_node& root, const std::string& name) {
  for (const pugi::xpath_node& var : root.select_nodes("//var")) {
    if (sameIgnoringCase(var.node().attribute("name").value(), name)) return var.node();
  }
  return {};
}

// The character data of a variable's value element.
std::string varText(const pugi::xml_node& var) {
  // Joins the text and CDATA directly under each child of the var, so
  // <var><string>ok</string></var> gives "ok"; text nested any deeper is not included.
  std::string text;
  for (pugi::xml_node value : var.children()) {
    for (pugi::xml_node piece : value.children()) {
      if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
        text += piece.value();
    }
  }
  return text;
}

}  // namespace

std::string loaderPacket(const Fields& fields) {
  // Fields are written in the order given, duplicates included.
  std::string packet = "<wddxPacket version='1.0'><header></header><data><struct>";
  for (const auto& [name, value] : fields) {
    packet += "<var name='" + escapeXml(name) + "'><string>" + escapeXml(value) + "</string></var>";
  }
  return packet + "</struct></data></wddxPacket>";
}

LoaderPeer::LoaderPeer(std::string url, std::string caFile)
    : url_(std::move(url)), caFile_(std::move(caFile)) {
  // curl_global_init runs once per LoaderPeer, before any easy handle is created.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

LoaderPeer::~LoaderPeer() = default;

// Each post uses its own easy handle: HTTP/1.0 with Connection: close, the peer verified against
// caFile_, and no proxy. When source_ is set, "host!" makes libcurl treat it as a local host name
// or address to bind. Transfer and HTTP failures are recorded in the answer; only a failed handle
// creation throws.
HttpAnswer LoaderPeer::postRaw(const std::string& body, const std::string& contentType) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Connection: close");
  headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  if (!cookie_.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookie_).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy CURLOPT_POSTFIELDS, so body must outlive curl_easy_perform, which it
  // does as a caller's reference.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  // The size is given explicitly so the trailing zero byte from loaderFormBody is sent; a
  // strlen-based length would stop before it.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillon_WebAuth");
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (!source_.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + source_).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  answer.curlCode = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The content-type string belongs to the handle, so it is copied before curl_easy_cleanup.
  if (type) answer.contentType = type;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Only the tarrowby_session cookie is kept, its attributes after ';' dropped, and the last one
  // in the answer wins. An answer with no such cookie leaves the earlier one in place.
  for (const std::string& setCookie : answer.setCookies) {
    std::string pair = setCookie.substr(0, setCookie.find(';'));
    if (pair.rfind("tarrowby_session=", 0) == 0) cookie_ = pair;
  }
  return answer;
}

std::string loaderFormBody(const Fields& fields) {
  Fields all = fields;
  // The timestamp goes after the caller's fields, in whole seconds of the current time.
  all.emplace_back("timestamp", std::to_string(time(nullptr)));
  std::string packet = loaderPacket(all);
  char* encoded = curl_easy_escape(nullptr, packet.data(), static_cast<int>(packet.size()));
  std::string body = std::string("RequestString=") + encoded;
  curl_free(encoded);
  // The zero is part of the string's contents, so it survives into the posted body.
  body += '\0';  // the loader sends its text with the terminating zero
  return body;
}

HttpAnswer LoaderPeer::post(const Fields& fields) { return postRaw(loaderFormBody(fields)); }

HttpAnswer LoaderPeer::login(const std::string& user, const std::string& password) {
  return post({{"operation", "login"}, {"username", user}, {"password", password}});
}

HttpAnswer LoaderPeer::history(const std::string& user) {
  return post({{"operation", "history"}, {"username", user}});
}

HttpAnswer LoaderPeer::update(const std::string& user, const std::string& imei,
                              const std::string& filename, long filesize) {
  // The identity fields come first, followed by the user, file details and operation, in that
  // order.
  Fields fields = identityFields(imei);
  fields.emplace_back("username", user);
  fields.emplace_back("filename", filename);
  fields.emplace_back("filesize", std::to_string(filesize));
  fields.emplace_back("operation", "update");
  return post(fields);
}

// Returns empty both when the answer is not XML and when the variable is missing, so these cases
// look the same as an empty value.
std::string answerVar(const std::string& answer, const std::string& name) {
  pugi::xml_document document;
  if (!document.load_string(answer.c_str())) return {};
  pugi::xml_node var = findVar(document, name);
  return var ? varText(var) : std::string();
}

// Each struct below the ENTRIES variable becomes one entry. Fields are matched among its direct
// var children regardless of case, and a missing field becomes empty.
std::vector<HistoryEntry> answerEntries(const std::string& answer) {
  std::vector<HistoryEntry> entries;
  pugi::xml_document document;
  if (!document.load_string(answer.c_str())) return entries;
  pugi::xml_node array = findVar(document, "ENTRIES");
  if (!array) return entries;
  for (const pugi::xpath_node& item : array.select_nodes(".//struct")) {
    auto field = [&](const char* name) {
      for (pugi::xml_node var : item.node().children("var")) {
        if (sameIgnoringCase(var.attribute("name").value(), name)) return varText(var);
      }
      return std::string();
    };
    entries.push_back({field("imei"), field("filename"), field("filesize"), field("DATE")});
  }
  return entries;
}

// Every field is fixed except imei, so answers for different phones differ only by that value.
Fields identityFields(const std::string& imei) {
  return {{"csd_ver", "c1a0"},
          {"spc1", "0001"},
          {"spc2", "0002"},
          {"spc3", "0003"},
          {"cpmask", "00ff00ff"},
          {"imei", imei},
          {"sn", "SN12345"},
          {"model", "V70"},
          {"cp_ver", "1.2"},
          {"rom", "18"},
          {"sw_ver", "R374_G"},
          {"sub_id", "1"},
          {"sw_type", "65"},
          {"flashstrap", "FS-01"},
          {"cpinfo", "-1"},
          {"bandmaptype", "2"},
          {"bandmap_ver", "7"},
          {"imsi_bcd", "310260"},
          {"imsi_pos", "1"},
          {"imsi_posmin", "0"},
          {"imsi_posmax", "9"},
          {"imsi_value", "255"},
          {"subsidy", "0"},
          {"plmn", "310260"},
          {"home_mmn", "26"},
          {"sim_type", "1"},
          {"sim_id", "8901260000000000"},
          {"phone_num", "5551234"},
          {"fdi_space", "102400"},
          {"total_fdi", "204800"},
          {"dav_space", "-2147483648"},
          {"total_dav", "2147483647"},
          {"jam_version", "2.0"},
          {"amp_version", "1.1"},
          {"kvm_version", "1.0.4"}};
}

}  // namespace tarrowby::test
