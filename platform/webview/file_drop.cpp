#include "platform/webview/file_drop.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace zav::webview {

namespace {

constexpr const char* kUriList = "text/uri-list";

// One view's drag in progress. Owned by the view (object data), so it goes with it.
struct DropWatch {
  FileDragReport report;
  GtkTargetList* targets = nullptr;
  GdkDragContext* drag = nullptr;  // the outside drag being taken; not referenced, compared only
  bool entered = false;            // enter was reported
  bool dropping = false;           // dropped before its paths had arrived
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
  guint pending_leave = 0;

  ~DropWatch() {
    if (pending_leave) g_source_remove(pending_leave);
    gtk_target_list_unref(targets);
  }

  void reset() {
    drag = nullptr;
    entered = false;
    dropping = false;
    paths.clear();
  }
  void cancel_leave() {
    if (pending_leave) g_source_remove(pending_leave);
    pending_leave = 0;
  }
  void place(GtkWidget* view, gint at_x, gint at_y) {
    const int scale = gtk_widget_get_scale_factor(view);
    x = at_x * scale;
    y = at_y * scale;
  }
};

// Ours: a drag from another program that offers a URI list.
bool takes(DropWatch& watch, GtkWidget* view, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return false;
  return gtk_drag_dest_find_target(view, drag, watch.targets) != GDK_NONE;
}

// A copy, or a link where the source offers no copy; never a move, which would have the source
// delete its files.
GdkDragAction drop_action(GdkDragContext* drag) {
  const GdkDragAction offered = gdk_drag_context_get_actions(drag);
  if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
  if (offered & GDK_ACTION_LINK) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (!takes(watch, view, drag)) return FALSE;
  watch.cancel_leave();
  watch.place(view, x, y);
  if (watch.drag != drag) {
    watch.reset();
    watch.drag = drag;
    gtk_drag_get_data(view, drag, gtk_drag_dest_find_target(view, drag, watch.targets), time);
  } else if (watch.entered) {
    watch.report({FileDragKind::Over, {}, watch.x, watch.y});
  }
  gdk_drag_status(drag, drop_action(drag), time);
  return TRUE;
}

void finish_drop(DropWatch& watch, GdkDragContext* drag, guint time) {
  const FileDrag drop{FileDragKind::Drop, std::move(watch.paths), watch.x, watch.y};
  watch.reset();
  gtk_drag_finish(drag, TRUE, FALSE, time);
  watch.report(drop);
}

void on_data(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (drag != watch.drag) return;  // asked for by the web view itself
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  watch.paths = bytes && length > 0
                    ? paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes),
                                                           static_cast<std::size_t>(length)))
                    : std::vector<std::string>{};
  if (watch.dropping) {
    finish_drop(watch, drag, time);
    return;
  }
  watch.entered = true;
  watch.report({FileDragKind::Enter, watch.paths, watch.x, watch.y});
}

gboolean on_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (drag != watch.drag || !takes(watch, view, drag)) return FALSE;
  watch.cancel_leave();
  watch.place(view, x, y);
  if (watch.entered) {
    finish_drop(watch, drag, time);
  } else {
    watch.dropping = true;  // the paths asked for at the first motion finish it
  }
  return TRUE;
}

gboolean on_leave_idle(gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  watch.pending_leave = 0;
  const bool entered = watch.entered;
  watch.reset();
  if (entered) watch.report({FileDragKind::Leave, {}, 0, 0});
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext* drag, guint, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (drag != watch.drag) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK sends a leave before a drop too: wait whether a drop follows.
  if (!watch.pending_leave) watch.pending_leave = g_idle_add(on_leave_idle, &watch);
}

}  // namespace

void watch_file_drags(GtkWidget* view, FileDragReport report) {
  auto* watch = new DropWatch;
  watch->report = std::move(report);
  const GtkTargetEntry entry{const_cast<gchar*>(kUriList), GTK_TARGET_OTHER_APP, 0};
  watch->targets = gtk_target_list_new(&entry, 1);
  g_object_set_data_full(G_OBJECT(view), "zav-file-drop", watch,
                         [](gpointer p) { delete static_cast<DropWatch*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), watch);
}

}  // namespace zav::webview
