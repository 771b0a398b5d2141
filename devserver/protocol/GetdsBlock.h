#pragma once
// The block "getds" hands to the loader at start-up. The loader keeps it as data and never
// runs it; by default it is a small generated block, or the bytes of a file named at start.
#include <string>

namespace tarrowby::devserver {

// 256 bytes: the header "TARROWBY-REVEAL" and a zero, a format version (1, little-endian
// 32-bit), the block's length (same form), then a counting fill.
std::string defaultGetdsBlock();

}  // namespace tarrowby::devserver
