/*
 * Turns a page's dialog arguments into options, then sets up a native GTK chooser from them and
 * shows it without waiting for the user. The JSON reader fills the structs through the Record
 * specialisations below. What the answer needs later travels in a heap-allocated Pending, which
 * passes from show_file_dialog to on_response through the signal's data pointer. on_response
 * builds the JSON answer, calls done and releases both the Pending and the chooser.
 */
#include "platform/webview/file_dialog.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "core/json/escape.hpp"
#include "core/json/json.hpp"

namespace zav::webview {
namespace {

// The outer object of the arguments; options stays empty when the page sent none, and
// read_file_dialog_args then falls back to the defaults.
struct DialogArgs {
  std::optional<FileDialogOptions> options;
};

// Holds the reference that gtk_file_chooser_native_new returned; on_response gives it back. The
// options themselves are not kept, since the caller's reference may be gone by the time the user
// answers.
struct Pending {
  GtkFileChooserNative* chooser;
  FileDialogKind kind;
  bool multiple;
  std::function<void(std::string)> done;
};

// Each name is copied and freed in the loop, then the list nodes are freed. With /a and /b chosen,
// an open with multiple gives ["/a","/b"]; without multiple a single choice gives the bare string
// "/a".
std::string chosen_paths(GtkFileChooser* chooser, const Pending& p) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  std::vector<std::string> paths;
  for (GSList* it = files; it; it = it->next) {
    paths.emplace_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  // An accepted dialog can still yield no local file name; the page then gets the same null as for
  // a cancel.
  if (paths.empty()) return "null";
  if (p.kind == FileDialogKind::Save || !p.multiple) return json::quoted(paths.front());
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out.push_back(',');
    json::append_quoted(out, paths[i]);
  }
  return out + "]";
}

// Takes ownership of the Pending, so it is freed on return. Any response other than accept, such
// as cancel or closing the dialog, answers null.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  const std::string answer =
      response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog), *p) : std::string("null");
  p->done(answer);
  // Released last, because chosen_paths still reads the selection from the chooser.
  g_object_unref(p->chooser);
}

}  // namespace
}  // namespace zav::webview

// These specialisations must stand outside the anonymous namespace, in a scope that encloses
// zav::json, and before read_file_dialog_args, whose json::read needs them.
template <>
struct zav::json::Record<zav::webview::FileFilter> {
  static constexpr std::string_view name = "DialogFilter";
  static auto fields() {
    using F = zav::webview::FileFilter;
    return std::tuple{field("name", &F::name, defaulted), field("extensions", &F::extensions, defaulted)};
  }
};
template <>
struct zav::json::Record<zav::webview::FileDialogOptions> {
  static constexpr std::string_view name = "DialogOptions";
  static auto fields() {
    using O = zav::webview::FileDialogOptions;
    return std::tuple{field("title", &O::title), field("defaultPath", &O::default_path),
                      field("directory", &O::directory, defaulted),
                      field("multiple", &O::multiple, defaulted), field("filters", &O::filters, defaulted)};
  }
};
template <>
struct zav::json::Record<zav::webview::DialogArgs> {
  static constexpr std::string_view name = "DialogArgs";
  static auto fields() { return std::tuple{field("options", &zav::webview::DialogArgs::options)}; }
};

namespace zav::webview {

Result<FileDialogOptions> read_file_dialog_args(std::string_view args_json) {
  ZAV_TRY(DialogArgs args, json::read<DialogArgs>(args_json));
  return args.options.value_or(FileDialogOptions{});
}

void show_file_dialog(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                      std::function<void(std::string answer_json)> done) {
  // Save wins over directory: a save request with directory set still gets a save chooser.
  const GtkFileChooserAction action = kind == FileDialogKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options.title.value_or(kind == FileDialogKind::Save ? "Save" : "Open");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, kind == FileDialogKind::Open && options.multiple);
  if (kind == FileDialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  if (options.default_path) {
    const std::filesystem::path path(*options.default_path);
    std::error_code ec;
    // The error_code overload does not throw; a path that is missing or can't be examined counts
    // as no directory and is split below. For a save, /tmp/notes.txt then gives the folder /tmp
    // and the suggested name notes.txt; an open uses the folder alone.
    if (std::filesystem::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(as_chooser, path.c_str());
    } else {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(as_chooser, path.parent_path().c_str());
      if (kind == FileDialogKind::Save)
        gtk_file_chooser_set_current_name(as_chooser, path.filename().c_str());
    }
  }
  for (const FileFilter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // The extension txt becomes the pattern *.txt. A lone * stays as it is, because *.* would hide
    // names without a dot.
    for (const std::string& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    gtk_file_chooser_add_filter(as_chooser, filter);  // takes the filter
  }
  // From here the response handler owns this object, so it must be connected before the dialog is
  // shown.
  auto* pending = new Pending{chooser, kind, options.multiple, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace zav::webview
