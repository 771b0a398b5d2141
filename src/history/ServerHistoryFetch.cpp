#include "ServerHistoryFetch.h"

#include "siteclient/ServerConnection.h"

namespace tarrowby {

int FetchHistoryFromServer(ServerContext& context, const std::string& user, std::string& answer) {
  ServerConnection connection(context);
  if (connection.Open() != 1) return 0;
  const int result = connection.GetHistory(user, answer);
  connection.Close();
  return result == 1 ? 1 : 0;
}

}  // namespace tarrowby
