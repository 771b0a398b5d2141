#include "ServerInitWorker.h"

#include "ServerReachable.h"
#include "common/StringTable.h"

namespace tarrowby {

int ServerInitWorker(ServerContext& context, Clock& clock, Prompter& prompter,
                     std::vector<std::uint8_t>& routine) {
  ServerConnection connection(context);
  clock.sleepMs(kServerInitPauseMs);
  // Opening the connection includes reaching the server, so a server that is not there is told
  // apart from one that answers badly.
  if (connection.Open() != 1 || !ServerReachable(context.siteUrl)) {
    prompter.message(text(IDS_SERVER_INIT_FAILED), kFrameworkCaption, Buttons::Ok);
    return 0;
  }
  std::vector<std::uint8_t> block;
  if (connection.GetRevealRoutine(block) != 1) {
    prompter.message(text(IDS_SERVER_INFO_FAILED), kFrameworkCaption, Buttons::Ok);
    return 0;
  }
  routine = std::move(block);
  return 1;
}

}  // namespace tarrowby
