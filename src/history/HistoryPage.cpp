#include "HistoryPage.h"

#include <algorithm>

namespace tarrowby {
namespace {

// The part of a history cell that stands between the cell's tags.
constexpr std::string_view kCell =
    "<td style='border-bottom:1 solid black;border-left:1 solid black'>";
// The last cell adds a right border, which closes the table's edge.
constexpr std::string_view kLastCell =
    "<td style='border-bottom:1 solid black;border-left:1 solid black;border-right:1 solid "
    "black'>";

// A server text as it stands inside a sub-row: first HTML (the script inserts the sub-rows
// as markup), then the script string that carries them.
std::string SubRowText(std::string_view text) { return ScriptStringEscape(HtmlEscape(text)); }

}  // namespace

// Five characters become entities and every other byte is copied unchanged, so UTF-8 passes
// through: "a<b" gives "a&lt;b".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Both quote kinds are escaped because the page puts these strings in single quotes (image_root,
// rows_root) and in double quotes (AddRow).
std::string ScriptStringEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '<':
        out += "\\x3C";
        break;  // so no "</script>" can end the block
      default:
        // U+2028 and U+2029 end a line inside a script string too.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
          // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The 0xFE mask accepts both, the
          // low bit picks the escape, and the i + 2 < size test ensures both trailing bytes exist.
          out += (text[i + 2] & 1) ? "\\u2029" : "\\u2028";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string EncodedProgramPath(std::string_view programPath) {
  // The slash and the backslash are not listed, so separators stay; a space (0x20) becomes "%20".
  static const std::string_view kTaken = "\"#%<>?[]^`{|}";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(programPath.size());
  for (char c : programPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kTaken.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ResourceUrl(std::string_view programPath, std::string_view name) {
  std::string address = "res://";
  address += EncodedProgramPath(programPath);
  address += '/';
  address += name;
  return address;
}

// Percent-encoding has already turned quotes, '<' and '>' into %XX, so the entities here only
// concern '&' and the apostrophe.
std::string ResourceAddress(std::string_view programPath, std::string_view name) {
  return HtmlEscape(ResourceUrl(programPath, name));
}

// An empty name leaves the address ending in '/'.
std::string ImageRoot(std::string_view programPath) {
  return ScriptStringEscape(ResourceUrl(programPath, ""));
}

const char* RowColour(int k) { return (k % 2 != 0) ? "EFEFEF" : "D6D6D6"; }

// A group without a list gives an empty string, and so AddRow(""). The leading empty cell sits
// under the image column; the size needs no escaping, as to_string gives only digits and a sign.
std::string GroupSubRows(const PhoneHistory& group) {
  std::string out;
  if (!group.downloads) return out;
  for (const DownloadRecord& record : *group.downloads) {
    out += "<tr><td></td>";
    out += kCell;
    out += SubRowText(FieldText(record.filename));
    out += "</td>";
    out += kCell;
    out += std::to_string(record.filesize);
    out += "</td>";
    out += kLastCell;
    out += SubRowText(FieldText(record.date));
    out += "</td></tr>";
  }
  return out;
}

std::string GroupRow(int k, const PhoneHistory& group, std::string_view plusAddress) {
  const std::size_t count = group.downloads ? group.downloads->size() : 0;
  const std::string n = std::to_string(k);
  std::string out;
  // The ids row<k> and text<k> carry the same k as Expand(k), counted from 1.
  out += "\t\t<tr id=row" + n + " bgcolor='" + RowColour(k) + "'>\n";
  out += "\t\t\t<td width=15><img src='";
  out += plusAddress;
  out += "' onClick='Expand(" + n + ")'></td>\n";
  out += "\t\t\t<td width=110>" + HtmlEscape(FieldText(group.imei)) + "</td>\n";
  // The plural needs count > 1: one download reads "1 Download", and an empty group reads "0
  // Download".
  out += "\t\t\t<td align=center width=200>" + std::to_string(count) + " Download" +
         (count > 1 ? "s" : "") + "<a id='text" + n +
         "' style='visibility:visible'> - Expand to view</a></td>\n";
  out += "</tr>\n";
  return out;
}

// to is clamped to the list's size, and nothing is written when from is not below it: a list of 5
// with from 3 and to 10 gives downloads 3 and 4. Only HTML escaping is applied, because these rows
// go out as markup rather than inside a script string.
std::string GroupRowsHtml(const PhoneHistory& group, std::size_t from, std::size_t to) {
  std::string out;
  if (!group.downloads) return out;
  const std::vector<DownloadRecord>& list = *group.downloads;
  to = std::min(to, list.size());
  out.reserve((to > from ? to - from : 0) * 320);
  for (std::size_t i = from; i < to; ++i) {
    const DownloadRecord& record = list[i];
    out += "<tr><td></td>";
    out += kCell;
    out += HtmlEscape(FieldText(record.filename));
    out += "</td>";
    out += kCell;
    out += std::to_string(record.filesize);
    out += "</td>";
    out += kLastCell;
    out += HtmlEscape(FieldText(record.date));
    out += "</td></tr>";
  }
  return out;
}

std::string BuildHistoryPage(const DownloadHistory& history, std::string_view programPath) {
  return BuildHistoryPage(history, programPath, {});
}

std::string BuildHistoryPage(const DownloadHistory& history, std::string_view programPath,
                             std::string_view rowsRoot) {
  const int n = history.GetPhoneCount();
  // Any non-empty rowsRoot selects the on-demand page; the two-argument overload passes none.
  const bool onDemand = !rowsRoot.empty();
  std::string page;
  page.reserve(4096 + static_cast<std::size_t>(n) * 400);
  page += "<html>\n<head>\n";
  page += "<style type='text/css'>a:hover.header{color:red}a.header{color:white}</style>\n";
  page += "</head>\n";

  page += "<script language='javascript'>\n";
  page += "var column_count = 5;\n";
  page += "var row_count = " + std::to_string(n) + ";\n";
  page += "var image_root = '" + ImageRoot(programPath) + "';\n";
  if (onDemand) {
    page += "var rows_root = '" + ScriptStringEscape(rowsRoot) + "';\n";
    page += "var row_sizes = [";
    // row_sizes[i] holds the size of group i+1, in the same order as the rows.
    for (int i = 0; i < n; ++i) {
      const PhoneHistory group = history.GetPhone(i);
      if (i > 0) page += ",";
      page += std::to_string(group.downloads ? group.downloads->size() : 0);
    }
    page += "];\n";
  }
  page += "</script>\n";

  // Comes after the variables block, so those globals are already declared when tools.js runs.
  page += "<script language=javascript src='" + ResourceAddress(programPath, "tools.js") +
          "'>\n</script>\n";

  page += "<script language='javascript'>\n";
  page += "function myOnLoad()\n{\n";
  // The !onDemand test leaves myOnLoad empty on the on-demand page.
  for (int i = 0; i < n && !onDemand; ++i) {
    page += "\tAddRow(\"";
    page += GroupSubRows(history.GetPhone(i));
    page += "\");\n";
  }
  page += "}\n</script>\n";

  page += "<body leftmargin=0 rightmargin=0 topmargin=0 bottommargin=0 onLoad='myOnLoad()'>\n";
  page += "<table border='0' cellspacing='0' cellpadding='0'>\n";
  page += "<tr> \n";
  page +=
      "\t<td style='font-family:veranda,sans-serif,helvetica; font-size:9pt; "
      "font-weight:bold'><br>&nbsp;&nbsp;&nbsp;Download History<br><br></td>\n";
  page += "</tr>\n";
  page += "<tr valign='middle' align='left'> \n";
  page += "\t<td align=center> \n";
  page +=
      "\t\t<table id=entries border='0' cellpadding='5' cellspacing='0' "
      "style='font-family:veranda,sans-serif,helvetica; font-size:9pt'>\n";

  const std::string plus = ResourceAddress(programPath, "plus.gif");
  // k counts from 1 for the ids and colours, while GetPhone takes k - 1.
  for (int k = 1; k <= n; ++k) page += GroupRow(k, history.GetPhone(k - 1), plus);

  page += "\t\t</table>\n\t</td>\n</tr>\n</table>\n</body>\n</html>\n";
  return page;
}

}  // namespace tarrowby
