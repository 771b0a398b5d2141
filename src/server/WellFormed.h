#pragma once
// The checks that make an answer one well-formed XML document where pugixml is lenient: it
// takes several top-level elements, text beside the root, an attribute given twice and a
// reference to an entity nobody defined. Load reads such an answer as not XML.
#include <cstddef>

#include <pugixml.hpp>

namespace tarrowby {

// False when the raw text holds an '&' outside comments, CDATA sections, processing
// instructions and the document type that does not start one of XML's five predefined entity
// references or a character reference to a character XML allows. Run before an in-place parse.
bool ReferencesAreDefined(const char* text, std::size_t size);

// False unless the document, parsed as a fragment, holds exactly one top-level node, an
// element, and no element anywhere carries the same attribute twice.
bool IsOneDocument(const pugi::xml_document& document);

}  // namespace tarrowby
