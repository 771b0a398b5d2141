#pragma once
// The program's string table: every message, caption and label the Parts number, keyed by its
// string-table id. Each subsystem keeps its entries in strings/<subsystem>.inc as
//   TARROWBY_STRING(IDS_NAME, 1234, "text")
// and code refers to them by name: tarrowby::text(IDS_NAME).
#include <string>

namespace tarrowby {

enum StringId : int {
#define TARROWBY_STRING(name, id, text) name = id,
#include "common/strings/all.inc"
#undef TARROWBY_STRING
};

// The text of a string-table entry; empty for an id the table does not hold.
const char* text(int id);
// True when the table holds the id.
bool hasText(int id);

}  // namespace tarrowby
