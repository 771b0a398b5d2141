/*
 * Parses the whole answer with pugixml, then walks it once in document order without recursion.
 * The walk picks up the first phone_limit and num_entries variables and turns each struct met
 * inside the outermost ENTRIES variable into one entry. A scope node is set on entering ENTRIES
 * and cleared on leaving it, and a stopped flag ends entry reading but not the search for the
 * counters.
 */
#include "HistoryAnswer.h"

#include <pugixml.hpp>

#include <cstring>

namespace tarrowby {
namespace {

// Only ASCII letters fold; the loop ends at the first terminator, so "ENTRIES" matches "entries"
// but not "ENTRIESX".
bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Element names are compared exactly, unlike the name attributes, whose letter case is ignored.
bool isVar(const char* tag) { return tag[0] == 'v' && tag[1] == 'a' && tag[2] == 'r' && tag[3] == '\0'; }

// All character data below `element`, in document order.
void textOf(pugi::xml_node element, std::string& out) {
  out.clear();
  for (pugi::xml_node n = element.first_child(); n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    // Descends first; otherwise climbs to the nearest ancestor that has a next sibling, and stops
    // once back at element itself.
    if (pugi::xml_node below = n.first_child()) { n = below; continue; }
    while (n != element && !n.next_sibling()) n = n.parent();
    if (n == element) break;
    n = n.next_sibling();
  }
}

}  // namespace

HistoryAnswerTexts ReadHistoryAnswer(const std::string& answer,
                                     const std::function<void(const HistoryEntryTexts&)>& entry) {
  HistoryAnswerTexts result;
  // On a parse failure the result stays as constructed: blank counters, no entries, and the
  // callback is never called.
  pugi::xml_document doc;
  // Texts are kept byte for byte, as the reply queries keep them.
  if (!doc.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8))
    return result;

  static const char* const kFields[4] = {"imei", "filename", "filesize", "DATE"};
  std::string fields[4];
  bool limitSeen = false, countSeen = false, stopped = false;
  // The outermost "ENTRIES" variable we are in: every struct below it is one entry, once,
  // however many "ENTRIES" variables enclose it.
  pugi::xml_node scope;

  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      const char* tag = node.name();
      if (isVar(tag)) {
        const char* name = node.attribute("name").value();
        // Only the outermost ENTRIES sets the scope; if a nested one took it, leaving that nested
        // one would clear the scope and lose the outer variable's later structs.
        if (!scope && equalsIgnoringCase(name, "ENTRIES")) {
          scope = node;
        } else if (!limitSeen && equalsIgnoringCase(name, "phone_limit")) {
          limitSeen = true;
          textOf(node, result.phoneLimit);
        } else if (!countSeen && equalsIgnoringCase(name, "num_entries")) {
          countSeen = true;
          textOf(node, result.numEntries);
        }
      } else if (scope && !stopped && std::strcmp(tag, "struct") == 0) {
        // Each field is the first direct child variable of its name.
        bool found[4] = {false, false, false, false};
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
          if (child.type() != pugi::node_element || !isVar(child.name())) continue;
          const char* name = child.attribute("name").value();
          for (int f = 0; f < 4; ++f) {
            if (!found[f] && equalsIgnoringCase(name, kFields[f])) {
              found[f] = true;
              textOf(child, fields[f]);
              break;
            }
          }
        }
        // A field that is absent or empty stops the reading for this struct and every later one.
        for (int f = 0; f < 4; ++f) {
          if (!found[f]) fields[f].clear();
          if (fields[f].empty()) stopped = true;
        }
        if (!stopped) {
          // The texts are references into fields, which the next struct overwrites, so the
          // callback must copy whatever it keeps.
          entry(HistoryEntryTexts{fields[0], fields[1], fields[2], fields[3]});
          ++result.entriesRead;
        }
      }
    }
    if (pugi::xml_node child = node.first_child()) { node = child; continue; }
    // Leave this node and every ancestor that has no next sibling.
    for (;;) {
      // This is checked for the node and for each ancestor climbed, so the scope ends as soon as
      // the walk leaves ENTRIES.
      if (node == scope) scope = pugi::xml_node();
      if (pugi::xml_node next = node.next_sibling()) { node = next; break; }
      node = node.parent();
      if (!node || node.type() == pugi::node_document) { node = pugi::xml_node(); break; }
    }
  }
  return result;
}

}  // namespace tarrowby
