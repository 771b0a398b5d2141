#pragma once
// Where pugixml is lenient about references: it keeps a reference to an entity nobody defined
// as text. Load reads such an answer as not XML; ReplyIndex checks the rest that pugixml lets
// through (several top-level elements, text beside the root, an attribute given twice).
#include <cstddef>

namespace tarrowby {

// False when the raw text holds an '&' outside comments, CDATA sections, processing
// instructions and the document type that does not start one of XML's five predefined entity
// references or a character reference to a character XML allows. Run before an in-place parse.
bool ReferencesAreDefined(const char* text, std::size_t size);

// The character reference at p, just past its '&' ("#" and decimal digits or "#x" and
// hexadecimal ones, then ';'), when it names a character XML allows: its value and where it
// ends (past the ';'). False for anything else, the text running out included.
bool ReadCharacterReference(const char* p, const char* e, unsigned long& value, const char*& end);

}  // namespace tarrowby
