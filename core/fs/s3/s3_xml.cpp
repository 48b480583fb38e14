/*
 * Answers queries on XML held in memory in two independent ways. Event-based lookups wrap the
 * input in a made-up root, feed it to the event reader and gather text between matching start and
 * end events; the first-match lookup runs the full scan and keeps the front entry. The literal
 * search parses nothing and returns slices of the caller's text.
 */
#include "core/fs/s3/s3_xml.hpp"

#include <fmt/format.h>

#include "core/net/xml_events.hpp"

namespace zav::s3 {
namespace {

// One root around the input, so that a block cut out of a listing ("<Key>…</Key><Size>…</Size>")
// reads like a document; a leading XML declaration is dropped first (it must open a document).
std::string as_one_document(std::string_view xml) {
  std::size_t at = 0;
  while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\t' || xml[at] == '\r' || xml[at] == '\n'))
    ++at;
  if (xml.substr(at).starts_with("<?xml")) {
    const std::size_t end = xml.find("?>", at);
    // A declaration that never closes uses up the whole input, leaving an empty root and so no
    // texts.
    at = end == std::string_view::npos ? xml.size() : end + 2;
  }
  return fmt::format("<zav-root>{}</zav-root>", xml.substr(at));
}

}  // namespace

std::vector<std::string> xml_texts(std::string_view xml, std::string_view name) {
  std::vector<std::string> out;
  const std::string document = as_one_document(xml);
  bool collecting = false;
  std::string buffer;
  read_xml_events(document, [&](const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::Start:
        if (xml_local_name(event.name) == name) {
          buffer.clear();
          collecting = true;
        }
        break;
      case XmlEventKind::Text:
        // Appending joins text that arrives in pieces, including that of child elements: for A,
        // <A>x<B>y</B>z</A> gives "xyz".
        if (collecting) buffer += event.text;
        break;
      case XmlEventKind::End:
        if (xml_local_name(event.name) == name) {
          out.push_back(std::move(buffer));
          buffer.clear();
          collecting = false;
        }
        break;
      case XmlEventKind::Empty:
        break;
    }
  });
  return out;
}

std::optional<std::string> xml_first_text(std::string_view xml, std::string_view name) {
  std::vector<std::string> all = xml_texts(xml, name);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// The views point into `text`, whose bytes must outlive them.
std::vector<std::string_view> xml_tag_values(std::string_view text, std::string_view name) {
  const std::string open = fmt::format("<{}>", name);
  const std::string close = fmt::format("</{}>", name);
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t start = text.find(open, at);
    if (start == std::string_view::npos) break;
    const std::size_t inner = start + open.size();
    const std::size_t end = text.find(close, inner);
    if (end == std::string_view::npos) break;
    out.push_back(text.substr(inner, end - inner));
    // Resuming after the closing text keeps blocks from overlapping: in "<Key>a</Key>", inner is
    // 5, end 6, and the next search starts at 12.
    at = end + close.size();
  }
  return out;
}

}  // namespace zav::s3
