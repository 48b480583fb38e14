#include "core/net/xml_events.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <mutex>
#include <string>

namespace zav {
namespace {

struct SaxState {
  xmlParserCtxtPtr ctxt = nullptr;
  const std::function<void(const XmlEvent&)>* on_event = nullptr;
};

SaxState& state(void* ctx) {
  return *static_cast<SaxState*>(ctx);
}

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
  std::string name;
  if (prefix) {
    name = reinterpret_cast<const char*>(prefix);
    name.push_back(':');
  }
  name += reinterpret_cast<const char*>(local);
  return name;
}

void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
              int, int, const xmlChar**) {
  SaxState& s = state(ctx);
  // The parser calls this with its input still on the tag's end: "/>" closes an empty element, and
  // the matching end call follows at once.
  const xmlChar* cur = s.ctxt->input ? s.ctxt->input->cur : nullptr;
  const bool empty = cur && cur[0] == '/' && cur[1] == '>';
  const std::string name = qualified(prefix, local);
  (*s.on_event)(XmlEvent{empty ? XmlEventKind::Empty : XmlEventKind::Start, name, {}});
}

void on_end(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
  SaxState& s = state(ctx);
  // An empty element's end call comes with the input just past its "/>".
  const xmlChar* cur = s.ctxt->input ? s.ctxt->input->cur : nullptr;
  const xmlChar* base = s.ctxt->input ? s.ctxt->input->base : nullptr;
  if (cur && base && cur - base >= 2 && cur[-2] == '/' && cur[-1] == '>') return;
  const std::string name = qualified(prefix, local);
  (*s.on_event)(XmlEvent{XmlEventKind::End, name, {}});
}

void on_text(void* ctx, const xmlChar* text, int len) {
  SaxState& s = state(ctx);
  const std::string_view view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
  (*s.on_event)(XmlEvent{XmlEventKind::Text, {}, view});
}

void ignore_block(void*, const xmlChar*, int) {}
void ignore_error(void*, xmlErrorPtr) {}

}  // namespace

bool read_xml_events(std::string_view document, const std::function<void(const XmlEvent&)>& on_event) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (document.size() > static_cast<std::size_t>(INT_MAX)) return false;

  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;
  sax.ignorableWhitespace = on_text;
  sax.cdataBlock = ignore_block;
  sax.serror = ignore_error;
  SaxState s;
  s.on_event = &on_event;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &s, nullptr, 0, nullptr);
  if (!ctxt) return false;
  s.ctxt = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  const int rc = xmlParseChunk(ctxt, document.data(), static_cast<int>(document.size()), 1);
  const bool whole = rc == 0 && ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  return whole;
}

std::string_view xml_local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace zav
