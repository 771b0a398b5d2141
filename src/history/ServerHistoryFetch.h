#pragma once
// The history exchange as the retrieval's worker performs it: a server connection of its
// own, opened, asked for the user's history, and closed again.
#include <string>

namespace tarrowby {

struct ServerContext;

// 1 with the whole answer in `answer`; 0 when the connection could not be opened or the
// server did not answer.
int FetchHistoryFromServer(ServerContext& context, const std::string& user, std::string& answer);

}  // namespace tarrowby
