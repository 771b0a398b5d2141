#pragma once
// The history page as one HTML text: a table with one row per phone, each of which its
// image expands into a sub-table of the phone's downloads (the script "tools.js" does the
// expanding). The page's resources are addressed as res://<program path>/<name>.
#include <string>
#include <string_view>

#include "DownloadHistory.h"

namespace tarrowby {

// The program path as it goes into a res: address: every byte that an address would read as
// something else ('#', '?', '%', white space, controls, quotes, brackets, bytes past ASCII)
// written as %XX. Separators of either kind stay.
std::string EncodedProgramPath(std::string_view programPath);

// res://<encoded program path>/<name>, as the browser is given it.
std::string ResourceUrl(std::string_view programPath, std::string_view name);

// ResourceUrl for an HTML attribute: the characters that would end the attribute are
// written as entities.
std::string ResourceAddress(std::string_view programPath, std::string_view name);

// res://<encoded program path>/ as the text of a single-quoted script string: each backslash
// doubled.
std::string ImageRoot(std::string_view programPath);

// The row colour of group k (counted from 1): "EFEFEF" for odd k, "D6D6D6" for even.
const char* RowColour(int k);

// Text made safe for HTML content or a quoted attribute.
std::string HtmlEscape(std::string_view text);
// Text made safe inside a quoted script string within a <script> block.
std::string ScriptStringEscape(std::string_view text);

// The sub-rows of one group, as the text that goes between the quotes of AddRow("...").
std::string GroupSubRows(const PhoneHistory& group);
// The table row of group k (counted from 1).
std::string GroupRow(int k, const PhoneHistory& group, std::string_view plusAddress);

// Downloads from..to (not past the group's end) of one group as table rows, for a detail table
// that the page fills when the group is opened.
std::string GroupRowsHtml(const PhoneHistory& group, std::size_t from, std::size_t to);

// The whole page for the history, with resources under the given program path: every group's
// sub-rows handed to the script when the page loads.
std::string BuildHistoryPage(const DownloadHistory& history, std::string_view programPath);
// The page for a history of any size: the groups are written closed, with their sizes, and the
// script asks for a group's rows under rowsRoot + "<k>/<from>/<to>" when it is opened.
std::string BuildHistoryPage(const DownloadHistory& history, std::string_view programPath,
                             std::string_view rowsRoot);

}  // namespace tarrowby
