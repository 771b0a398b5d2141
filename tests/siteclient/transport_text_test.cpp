// The small texts of the transport: the proxy's Base64 credentials, the form encoding of the
// packet and the splitting of the site URL.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "siteclient/Base64Codec.h"
#include "siteclient/FormEncoding.h"
#include "siteclient/SiteUrl.h"

namespace tarrowby {
namespace {

TEST(Base64Codec, EncodesAsTheStandardSays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"user:", "dXNlcjo="},  // an empty password keeps its ":"
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"\xff\xfe\xfd", "//79"},
      {std::string("ab\0cd", 5), "YWI="},  // the text ends at its zero
  };
  Base64Codec codec;
  for (const auto& [in, out] : cases) EXPECT_STREQ(codec.EncodeText(in), out.c_str()) << in;
}

// Long inputs past the buffers' first page, and a short one after a long one (nothing of the
// earlier output may show through), checked against OpenSSL's encoder.
TEST(Base64Codec, MatchesOpenSslAcrossBufferSizes) {
  Base64Codec codec;
  for (std::size_t n : {4095u, 4096u, 4097u, 10000u, 3u, 1u, 20000u, 2u}) {
    std::string in(n, '\0');
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>(1 + (i * 37) % 255);
    std::vector<unsigned char> expected(4 * ((n + 2) / 3) + 1);
    EVP_EncodeBlock(expected.data(), reinterpret_cast<const unsigned char*>(in.data()),
                    static_cast<int>(n));
    EXPECT_STREQ(codec.EncodeText(in), reinterpret_cast<const char*>(expected.data())) << n;
  }
}

TEST(FormEncode, KeepsOnlyUnreservedCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"-._~", "-._~"},
      {"a b", "a%20b"},
      {"&=+%", "%26%3D%2B%25"},
      {"<var name='x'>", "%3Cvar%20name%3D%27x%27%3E"},
      {"%41", "%2541"},
      {std::string("\xff\x00\x7f\n", 4), "%FF%00%7F%0A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FormEncode(in), out) << in;
}

struct UrlCase {
  std::string url;
  bool ok;
  std::string host;
  int port;
  std::string path;
  std::string requestUrl;
};

TEST(SiteUrl, SplitsHostPortAndPath) {
  const std::vector<UrlCase> cases = {
      {"https://dev.example.com/loader", true, "dev.example.com", 443, "/loader",
       "https://dev.example.com:443/loader"},
      {"https://127.0.0.1:8443/loader/x?y=1", true, "127.0.0.1", 8443, "/loader/x?y=1",
       "https://127.0.0.1:8443/loader/x?y=1"},
      {"https://localhost", true, "localhost", 443, "", "https://localhost:443/"},
      {"https://localhost:/a", true, "localhost", 443, "/a", "https://localhost:443/a"},
      {"http://host:80/a//b", true, "host", 80, "/a//b", "https://host:80/a//b"},
      {"host.example/p", true, "host.example", 443, "/p", "https://host.example:443/p"},
      {"https://[::1]:9000/p", true, "[::1]", 9000, "/p", "https://[::1]:9000/p"},
      {"https://[::1]/", true, "[::1]", 443, "/", "https://[::1]:443/"},
      {"", false, "", 0, "", ""},
      {"https:///loader", false, "", 0, "", ""},
      {"https://:8443/loader", false, "", 0, "", ""},
      {"https://host:0/", false, "", 0, "", ""},
      {"https://host:65536/", false, "", 0, "", ""},
      {"https://host:12ab/", false, "", 0, "", ""},
      {"https://host:1:2/", false, "", 0, "", ""},
      {"https://user@host/", false, "", 0, "", ""},
      {"https://ho st/", false, "", 0, "", ""},
      {"https://[::1/", false, "", 0, "", ""},
      {"https://[::1]x/", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SiteAddress a;
    ASSERT_EQ(SplitSiteUrl(c.url, a), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.path, c.path) << c.url;
    EXPECT_EQ(RequestUrl(a), c.requestUrl) << c.url;
  }
}

}  // namespace
}  // namespace tarrowby
