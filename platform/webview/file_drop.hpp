// Files dragged onto a web view from outside the program (a file manager, the desktop): the view's
// GTK drag-destination signals become four reports, enter (with the paths), over, drop (with the
// paths) and leave, with the pointer in physical pixels of the view (GTK's logical position times
// the view's scale factor).
//
// Only drags from other programs that offer "text/uri-list" are taken; the web view never sees them,
// so it neither runs the page's own HTML drop handling for them nor loads a dropped file. Drags that
// start in the program itself and drags of other kinds stay the web view's. Of the dropped URIs only
// local file:// URIs (no host, or "localhost") that decode to UTF-8 become paths, percent-decoded;
// the others are left out. A drop is always answered as a copy: the source never deletes its files.
// GTK sends a leave before every drop; the leave is held back to the next idle moment, so a drop
// reports drop (never leave) and a drag that goes away reports leave.
// Main thread only; reports are made on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/uri_list.hpp"

typedef struct _GtkWidget GtkWidget;

namespace zav::webview {

enum class FileDragKind { Enter, Over, Drop, Leave };

struct FileDrag {
  FileDragKind kind = FileDragKind::Enter;
  std::vector<std::string> paths;  // enter and drop; empty otherwise
  int x = 0;                       // physical pixels from the view's left edge; 0 for leave
  int y = 0;
};

using FileDragReport = std::function<void(const FileDrag&)>;

// Takes outside file drags on view and reports them; lives as long as the view.
void watch_file_drags(GtkWidget* view, FileDragReport report);

}  // namespace zav::webview
