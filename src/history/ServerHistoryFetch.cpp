/*
 * Runs one history exchange on its own connection and turns the stream's result into a
 * HistoryFetch; the reader's records are handed to the caller only on Read.
 */
#include "ServerHistoryFetch.h"

#include "HistoryAnswerReader.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

HistoryFetch FetchHistoryFromServer(ServerContext& context, const std::string& user,
                                    HistoryRecords& records) {
  ServerConnection connection(context);
  // A connection that does not open is not closed and yields Failed.
  if (connection.Open() != 1) return HistoryFetch::Failed;
  HistoryAnswerReader reader;
  const StreamedHistory result = connection.StreamHistory(user, reader.stream());
  // Closed before the result is looked at, so every opened connection is closed whatever the
  // outcome.
  connection.Close();
  switch (result) {
    case StreamedHistory::Read:
      records = reader.TakeRecords();
      return HistoryFetch::Read;
    case StreamedHistory::Refused:
      return HistoryFetch::SessionEnded;
    case StreamedHistory::Unreachable:
      return HistoryFetch::Unreachable;
    case StreamedHistory::TooLarge:
      return HistoryFetch::TooLarge;
    // NotXml and Failed both end as Failed below; records stays untouched on every result but
    // Read.
    case StreamedHistory::NotXml:
    case StreamedHistory::Failed:
      break;
  }
  return HistoryFetch::Failed;
}

}  // namespace tarrowby
