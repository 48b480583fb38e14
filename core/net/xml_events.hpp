// The XML event reader of the HTTP backends' replies (libxml2's push parser with our own SAX
// handlers): start tags, end tags, empty-element tags and text, delivered in document order as
// they are parsed. `<a/>` gives one Empty event, `<a></a>` a Start and an End.
//
// No namespace processing: names are the qualified names as written ("D:href"); take the part after
// the prefix with `xml_local_name`. Text has the predefined entities and character references
// resolved (a text may come in several Text events); CDATA sections, comments, processing
// instructions and document types give no event, and entities a document declares itself are
// never expanded. Nothing is fetched: no network, no external entity, no DTD. The document is read
// as UTF-8 whatever its declaration says (callers decode the reply's charset first).
//
// Faults: at the first XML fault (malformed markup, a mismatched end tag, an undeclared entity, a
// cut-off document) reading stops; every event before it has been delivered. Never throws.
// Reentrant: readers on different threads are independent.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zav {

enum class XmlEventKind : std::uint8_t { Start, End, Empty, Text };

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Text;
  std::string_view name;  // the tag's qualified name; empty for text
  std::string_view text;  // the text, references resolved; empty for tags
};

// Calls `on_event` for each event (the views last for the call only) and answers true when the
// document was read to its end without a fault.
bool read_xml_events(std::string_view document, const std::function<void(const XmlEvent&)>& on_event);

// The part of a qualified name after its first ":", or the whole name without one.
std::string_view xml_local_name(std::string_view qualified);

}  // namespace zav
