// The native file chooser behind plugin:dialog|open and |save, on a virtual display: a chooser
// closed without a choice answers null, and the page's options are read strictly.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

#include "platform/webview/file_dialog.hpp"
#include "tests/support/xvfb_display.hpp"

namespace zav::webview {
namespace {

// The chooser's window once it is shown (GTK's own dialog where no portal is running).
GtkWidget* find_dialog(const char* title) {
  for (int i = 0; i < 400; ++i) {
    while (gtk_events_pending())
      gtk_main_iteration();
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = all; it; it = it->next) {
      const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
      if (GTK_IS_DIALOG(it->data) && t && std::string_view(t) == title) found = GTK_WIDGET(it->data);
    }
    g_list_free(all);
    if (found) return found;
    g_usleep(5000);
  }
  return nullptr;
}

std::optional<std::string> answer_of(FileDialogKind kind, FileDialogOptions options, gint response) {
  std::optional<std::string> answer;
  const std::string title = *options.title;
  show_file_dialog(nullptr, kind, options, [&](std::string a) { answer = std::move(a); });
  GtkWidget* dialog = find_dialog(title.c_str());
  if (!dialog) return "no dialog";
  // As the user does: the dialog's own button (an accept through gtk_dialog_response alone is held
  // back by the chooser until it has checked the name).
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  if (button)
    gtk_button_clicked(GTK_BUTTON(button));
  else
    gtk_dialog_response(GTK_DIALOG(dialog), response);
  for (int i = 0; i < 400 && !answer; ++i) {
    while (gtk_events_pending())
      gtk_main_iteration();
    g_usleep(5000);
  }
  return answer;
}

TEST(FileDialog, ClosingTheChooserWithoutAChoiceAnswersNull) {
  // No session bus: GIO would otherwise start one tied to the display (and ending with it takes the
  // test process down at tear-down).
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  FileDialogOptions open;
  open.title = "Pick a file";
  EXPECT_EQ(answer_of(FileDialogKind::Open, open, GTK_RESPONSE_CANCEL), "null");

  FileDialogOptions save;
  save.title = "Save it";
  save.default_path = "/tmp/name.txt";
  EXPECT_EQ(answer_of(FileDialogKind::Save, save, GTK_RESPONSE_CANCEL), "null");
}

TEST(FileDialog, OptionsAreReadByNameAndStrictly) {
  auto read =
      read_file_dialog_args(R"({"options":{"title":"T","defaultPath":"/d","directory":true,"multiple":true,)"
                            R"("filters":[{"name":"Text","extensions":["txt","md"]}]}})");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->title, "T");
  EXPECT_EQ(read->default_path, "/d");
  EXPECT_TRUE(read->directory && read->multiple);
  ASSERT_EQ(read->filters.size(), 1u);
  EXPECT_EQ(read->filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  EXPECT_TRUE(read_file_dialog_args("{}"));
  EXPECT_TRUE(read_file_dialog_args(R"({"options":null})"));
  EXPECT_FALSE(read_file_dialog_args(R"({"options":{"multiple":"yes"}})"));
  EXPECT_FALSE(read_file_dialog_args(R"({"options":{"filters":[{"extensions":"txt"}]}})"));
}

}  // namespace
}  // namespace zav::webview
