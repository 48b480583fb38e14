// The page's file pickers ("plugin:dialog|open" and "plugin:dialog|save"): the system's native
// chooser (GtkFileChooserNative), modal to the calling window, answered when the user closes it.
//
// Arguments: {"options": {"title", "defaultPath", "directory", "multiple", "filters":
// [{"name", "extensions": ["txt", ...]}]}}, every member optional. Answers: null when cancelled;
// open: the chosen path, or an array of paths with "multiple"; save: the path.
// Tests answer in place of the chooser through ShellConfig::scripted_dialog_answer (web_app.hpp).
// Main thread only; `done` is called once, on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

typedef struct _GtkWindow GtkWindow;

namespace zav::webview {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

enum class FileDialogKind { Open, Save };

// The options of a request's arguments (args_json of the command), or the reader's error.
Result<FileDialogOptions> read_file_dialog_args(std::string_view args_json);

// Shows the chooser over `parent` and answers the JSON text described above.
void show_file_dialog(GtkWindow* parent, FileDialogKind kind, const FileDialogOptions& options,
                      std::function<void(std::string answer_json)> done);

}  // namespace zav::webview
