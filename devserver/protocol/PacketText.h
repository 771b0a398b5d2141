#pragma once
// The character rules a request packet's text must keep before any of it is read or stored:
// valid UTF-8; no control character but tab, CR and LF (raw or as a reference); character
// references only to characters XML allows (not 0, not a surrogate, not past U+10FFFF); and
// no entity but the five XML defines. Text inside CDATA sections and comments is taken as
// it stands, as XML does, apart from the UTF-8 and control-character rules.
#include <string>
#include <string_view>

namespace tarrowby::devserver {

// Empty when the packet keeps the rules; otherwise what is wrong, for a 400 answer.
std::string packetTextProblem(std::string_view packet);

}  // namespace tarrowby::devserver
