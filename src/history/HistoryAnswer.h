#pragma once
// Reading the server's history answer (a WDDX packet) in one pass over the document. It gives
// what the reply queries (ServerReply) give for the same names, without a walk per query:
// variable names match ignoring letter case;
//   entries      the structs under any variable "ENTRIES", in document order; an entry's
//                field is the text of its first direct child variable of that name;
//   phone_limit, num_entries
//                the text of the first variable of that name anywhere in the answer.
// A text is all the character data inside the variable. An answer that is not well-formed
// XML reads like one without variables.
#include <functional>
#include <string>

namespace tarrowby {

struct HistoryEntryTexts {
  const std::string& imei;
  const std::string& filename;
  const std::string& filesize;
  const std::string& date;
};

struct HistoryAnswerTexts {
  std::string phoneLimit;
  std::string numEntries;
  int entriesRead = 0;  // complete entries handed to the callback
};

// Hands each entry's four texts to `entry`, in order, and stops at the first entry of which
// a field is missing or empty; the two counters are read in any case.
HistoryAnswerTexts ReadHistoryAnswer(const std::string& answer,
                                     const std::function<void(const HistoryEntryTexts&)>& entry);

}  // namespace tarrowby
