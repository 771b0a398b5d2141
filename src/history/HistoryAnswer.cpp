#include "HistoryAnswer.h"

#include <pugixml.hpp>

#include <cstring>

namespace tarrowby {
namespace {

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

bool isVarNamed(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), "var") == 0 &&
         equalsIgnoringCase(node.attribute("name").value(), name);
}

// All character data below `node`, in document order.
void textOf(pugi::xml_node node, std::string& out) {
  out.clear();
  for (pugi::xml_node child = node.first_child(); child;) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      out += child.value();
    if (pugi::xml_node below = child.first_child()) {
      child = below;
      continue;
    }
    while (child != node && !child.next_sibling()) child = child.parent();
    if (child == node) break;
    child = child.next_sibling();
  }
}

// The text of the struct's first direct child variable named `name`; empty when none.
void fieldOf(pugi::xml_node record, const char* name, std::string& out) {
  for (pugi::xml_node child = record.first_child(); child; child = child.next_sibling()) {
    if (isVarNamed(child, name)) {
      textOf(child, out);
      return;
    }
  }
  out.clear();
}

}  // namespace

HistoryAnswerTexts ReadHistoryAnswer(std::string_view answer,
                                     const std::function<void(const HistoryEntryTexts&)>& entry) {
  HistoryAnswerTexts result;
  pugi::xml_document doc;
  doc.load_buffer(answer.data(), answer.size());  // a failed load leaves what was read

  std::string imei, filename, filesize, date;
  bool limitSeen = false, countSeen = false, stopped = false;
  int entriesDepth = 0;  // how many "ENTRIES" variables enclose the current node

  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      if (isVarNamed(node, "ENTRIES")) {
        ++entriesDepth;
      } else if (!limitSeen && isVarNamed(node, "phone_limit")) {
        limitSeen = true;
        textOf(node, result.phoneLimit);
      } else if (!countSeen && isVarNamed(node, "num_entries")) {
        countSeen = true;
        textOf(node, result.numEntries);
      } else if (entriesDepth > 0 && !stopped && std::strcmp(node.name(), "struct") == 0) {
        fieldOf(node, "imei", imei);
        fieldOf(node, "filename", filename);
        fieldOf(node, "filesize", filesize);
        fieldOf(node, "DATE", date);
        if (imei.empty() || filename.empty() || filesize.empty() || date.empty()) {
          stopped = true;
        } else {
          entry(HistoryEntryTexts{imei, filename, filesize, date});
          ++result.entriesRead;
        }
      }
    }
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    // Leave this node and every ancestor that has no next sibling.
    for (;;) {
      if (isVarNamed(node, "ENTRIES")) --entriesDepth;
      if (pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      if (!node || node.type() == pugi::node_document) {
        node = pugi::xml_node();
        break;
      }
    }
  }
  return result;
}

}  // namespace tarrowby
