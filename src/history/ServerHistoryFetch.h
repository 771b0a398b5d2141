#pragma once
// The history exchange as the retrieval's worker performs it: a server connection of its
// own, opened, asked for the user's history, which is read into records as it arrives, and
// closed again.
#include <string>

#include "HistoryFrame.h"

namespace tarrowby {

struct ServerContext;
struct HistoryRecords;

HistoryFetch FetchHistoryFromServer(ServerContext& context, const std::string& user,
                                    HistoryRecords& records);

}  // namespace tarrowby
