// A large account end to end: 1,000,000 downloads over 500 phones written straight into the
// real server's SQLite store, the real server started on loopback, and the loader's history
// fetch (read into records as it arrives) timed, while the server's resident size is sampled
// every 10 ms. Prints the server's size idle and at its largest (the aim: at most idle +
// 64 MB), the fetch's time and the loader's own growth.
//
//   TARROWBY_BIN_DIR=build build/bench_history_server [downloads] [phones]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/common/LargeAccount.h"
#include "history/HistoryAnswerReader.h"
#include "history/ServerHistoryFetch.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/server/DevServer.h"

namespace {

long residentKb(pid_t pid) {
  std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarrowby;
  using Clock = std::chrono::steady_clock;
  const long downloads = argc > 1 ? std::stol(argv[1]) : 1000000;
  const long phones = argc > 2 ? std::stol(argv[2]) : 500;
  const std::string user = "bench", password = "bench pass 24";

  test::DevServer server;
  server.addUser(user, password, true, true, static_cast<int>(phones));
  const auto filling = Clock::now();
  bench::FillLargeAccount(server.dbPath(), user, downloads, phones);
  std::printf("store filled with %ld downloads over %ld phones in %.1f s\n", downloads, phones,
              std::chrono::duration<double>(Clock::now() - filling).count());
  server.start();

  CookieJar cookies;
  ProxyCredentials proxy;
  ServerContext context;
  context.siteUrl = server.siteUrl();
  context.caFile = server.caFile();
  context.rememberedProxy = &proxy;
  context.cookies = &cookies;
  {
    ServerConnection connection(context);
    AccountRights rights;
    if (connection.Open() != 1 || connection.Login(user, password, rights) != 1) {
      std::fprintf(stderr, "login failed\n%s", server.log().c_str());
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idle = residentKb(server.pid());
  std::atomic<bool> sampling{true};
  std::atomic<long> peak{idle};
  std::thread sampler([&] {
    while (sampling) {
      const long now = residentKb(server.pid());
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  const long loaderBefore = residentKb(0);
  HistoryRecords records;
  const auto started = Clock::now();
  const HistoryFetch outcome = FetchHistoryFromServer(context, user, records);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const long loaderAfter = residentKb(0);
  sampling = false;
  sampler.join();

  std::printf("history fetched and read: %s, %lld downloads in %zu groups, %.2f s\n",
              outcome == HistoryFetch::Read ? "read" : "FAILED",
              static_cast<long long>(records.downloads), records.phones.size(), seconds);
  std::printf("loader resident growth while reading: %.1f MB (records %.1f MB)\n",
              (loaderAfter - loaderBefore) / 1024.0,
              records.downloads * sizeof(DownloadRecord) / 1048576.0);
  std::printf(
      "server resident: idle %.1f MB, largest while sending %.1f MB, growth %.1f MB "
      "(aim: at most 64 MB)\n",
      idle / 1024.0, peak / 1024.0, (peak - idle) / 1024.0);
  server.stop();
  return outcome == HistoryFetch::Read && records.downloads == downloads ? 0 : 1;
}
