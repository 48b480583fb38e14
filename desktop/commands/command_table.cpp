/*
 * Binds each command name to the function that runs it and each event name to the type of its
 * payload, filling the registry it is given in one pass. Nothing but a function and a name is
 * passed for a command, so its arguments and answer are taken from the function's own signature. A
 * new command therefore needs its header included here, a json::Record for its arguments if it has
 * some, and a StateParam for the state object it takes first.
 */
#include "desktop/commands/command_table.hpp"

#include "core/engine/event_json.hpp"
#include "desktop/commands/ai_chat.hpp"
#include "desktop/commands/ai_connections.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/commands/archives.hpp"
#include "desktop/commands/history.hpp"
#include "desktop/commands/known_hosts.hpp"
#include "desktop/commands/listings.hpp"
#include "desktop/commands/local_files.hpp"
#include "desktop/commands/org.hpp"
#include "desktop/commands/remote_access.hpp"
#include "desktop/commands/permissions.hpp"
#include "desktop/commands/queue.hpp"
#include "desktop/commands/remote_changes.hpp"
#include "desktop/commands/safe_net.hpp"
#include "desktop/commands/schedules.hpp"
#include "desktop/commands/search.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/commands/settings.hpp"
#include "desktop/commands/shell_commands.hpp"
#include "desktop/commands/site_sync.hpp"
#include "desktop/commands/sites.hpp"
#include "desktop/commands/sync.hpp"
#include "desktop/commands/text_files.hpp"
#include "desktop/commands/updates.hpp"
#include "desktop/commands/versions.hpp"
#include "desktop/editor_window/browser.hpp"
#include "desktop/editor_window/editor_window.hpp"
#include "desktop/file_drag.hpp"
#include "desktop/media/media_server.hpp"
#include "desktop/prompter/auth_prompt_json.hpp"
#include "desktop/schedules/scheduled_runs.hpp"
#include "desktop/terminal/terminals.hpp"

namespace zav::desktop {

// The quoted name is separate from the C++ one: renaming a function leaves the command as it was,
// while changing the string changes what the page must call. Bodies that return a Task, such as
// history_list, go through task.
void register_commands(CommandRegistry& t) {
  // Application shell.
  t.sync<&app_info>("app_info");
  t.sync<&get_logs>("get_logs");
  t.sync<&clear_logs>("clear_logs");
  t.task<&quit_app>("quit_app");
  t.sync<&auth_prompt_answer>("auth_prompt_answer");

  // Saved sites.
  t.task<&list_profiles>("list_profiles");
  t.task<&save_profile>("save_profile");
  t.task<&delete_profile>("delete_profile");
  t.task<&export_profiles>("export_profiles");
  t.task<&import_profiles>("import_profiles");
  t.task<&duplicate_profile>("duplicate_profile");

  // Settings.
  t.task<&get_settings>("get_settings");
  t.task<&save_settings>("save_settings");

  // The shared site list.
  t.task<&site_sync_now>("site_sync_now");
  t.task<&site_sync_set_passphrase>("site_sync_set_passphrase");
  t.task<&site_sync_has_passphrase>("site_sync_has_passphrase");
  // With a void payload the event says only that something changed; a page that wants the new list
  // has to ask for it.
  t.event<void>("sites-changed");

  // Sessions and folder listings.
  t.task<&connect>("connect");
  t.task<&test_connection>("test_connection");
  t.task<&disconnect>("disconnect");
  // Answers a JsonText<Listing>: the body writes the JSON itself, while the page's type is taken
  // from Listing, so the two must change together. The path is normalised before the listing, and
  // for "/" the parent is null.
  t.task<&remote_list>("remote_list");
  // The path is checked to be absolute, then used as sent. The parent is worked out from the text
  // alone: "/home/docs/" gives "/home", "/home" gives "/", and "/" gives null.
  t.task<&local_list>("local_list");

  // Changes to a session's folders.
  t.task<&remote_mkdir>("remote_mkdir");
  t.task<&remote_rename>("remote_rename");
  t.task<&remote_delete>("remote_delete");

  // Permissions and owners.
  t.task<&remote_set_attrs>("remote_set_attrs");
  t.task<&local_set_attrs>("local_set_attrs");

  // Kept versions of a session's site.
  t.task<&remote_has_versions>("remote_has_versions");
  t.task<&remote_versions>("remote_versions");
  t.task<&remote_restore>("remote_restore");
  t.task<&remote_purge_version>("remote_purge_version");

  // ZAV Safe Net by saved site.
  t.task<&safe_net_sites>("safe_net_sites");
  t.task<&safe_net_list>("safe_net_list");
  t.task<&safe_net_restore>("safe_net_restore");
  t.task<&safe_net_purge>("safe_net_purge");

  // Archives packed and unpacked on the server.
  t.task<&remote_extract>("remote_extract");
  // The format key must be sent, as "zip" or "tar_gz". The Zip initialiser in RemoteCompressArgs
  // is no fallback, because the field is not declared as defaulted and a missing key fails the
  // unpacking.
  t.task<&remote_compress>("remote_compress");

  // This computer's files.
  t.task<&local_mkdir>("local_mkdir");
  t.task<&local_rename>("local_rename");
  t.task<&local_stat>("local_stat");
  t.task<&local_home>("local_home");
  t.sync<&local_roots>("local_roots");
  t.sync<&take_shared_files>("take_shared_files");
  t.task<&local_delete>("local_delete");

  // Known hosts and transfer history.
  t.task<&trust_host_key>("trust_host_key");
  // Takes no arguments besides the state. Unpacking into NoArgs still requires a JSON object, but
  // ignores whatever keys it holds.
  t.task<&list_known_hosts>("list_known_hosts");
  // The port is read as 16 bits, so 70000 is refused before the body runs, with "invalid args
  // `port` for command `forget_host`: invalid value: integer `70000`, expected u16".
  t.task<&forget_host>("forget_host");
  // A limit of 5000 is cut to 1000 rows, and an offset beyond the signed 64-bit range becomes the
  // largest signed value instead of turning negative. Only search may be left out; limit and
  // offset must be sent.
  t.task<&history_list>("history_list");
  t.task<&history_clear>("history_clear");

  // Text files for the editor.
  t.task<&local_read_text>("local_read_text");
  t.task<&remote_read_text>("remote_read_text");
  t.task<&local_write_text>("local_write_text");
  t.task<&remote_write_text>("remote_write_text");

  // The transfer queue.
  t.task<&queue_add>("queue_add");
  t.task<&queue_list>("queue_list");
  t.task<&queue_pause>("queue_pause");
  t.task<&queue_resume>("queue_resume");
  t.task<&queue_cancel>("queue_cancel");
  t.task<&queue_pause_all>("queue_pause_all");
  t.task<&queue_resume_all>("queue_resume_all");
  t.task<&queue_remove>("queue_remove");
  t.task<&queue_clear_finished>("queue_clear_finished");
  t.task<&queue_set_priority>("queue_set_priority");
  t.task<&queue_resolve_conflict>("queue_resolve_conflict");

  // Comparing two folders and bringing them in step.
  t.task<&compare_folders>("compare_folders");
  t.task<&sync_folders>("sync_folders");

  // Scheduled synchronisation jobs.
  t.task<&schedules_list>("schedules_list");
  t.task<&schedule_save>("schedule_save");
  t.task<&schedule_delete>("schedule_delete");
  // The event for changed schedules is registered further down, after the terminal events.
  t.task<&schedule_run_now>("schedule_run_now");

  // AI connections: keys, connection test, model list.
  t.task<&ai_set_key>("ai_set_key");
  t.task<&ai_keys_present>("ai_keys_present");
  t.task<&ai_test>("ai_test");
  t.task<&ai_list_models>("ai_list_models");
  // The assistant's chat: one provider exchange per turn.
  t.task<&ai_chat>("ai_chat");

  // Self-update.
  t.sync<&update_status>("update_status");
  t.task<&update_check_now>("update_check_now");
  t.task<&update_restart>("update_restart");
  // The organisation: status, server, sign-in, messages.
  t.sync<&org_status>("org_status");
  t.task<&org_set_server>("org_set_server");
  t.task<&org_device_start>("org_device_start");
  t.task<&org_device_poll>("org_device_poll");
  t.task<&org_test_sign_in>("org_test_sign_in");
  t.task<&org_password_sign_in>("org_password_sign_in");
  t.task<&org_register>("org_register");
  t.task<&org_sign_out>("org_sign_out");
  t.task<&org_refresh>("org_refresh");
  t.task<&org_messages>("org_messages");
  t.task<&org_send_message>("org_send_message");
  t.task<&org_mark_read>("org_mark_read");
  // The "org" event that goes with this group is registered near the end of the table.
  t.task<&org_last_changes>("org_last_changes");

  // Previews: the local media server, opening addresses, HTML previews in the browser.
  t.task<&media_server>("media_server");
  t.sync<&open_url>("open_url");
  t.sync<&preview_in_browser>("preview_in_browser");

  // The editor window.
  t.task<&open_editor>("open_editor");
  t.task<&editor_take_pending>("editor_take_pending");
  // The name comes from a constant, so the table holds no second spelling that could drift from
  // it. This event and the next two carry no payload.
  t.event<void>(kEditorOpenEvent);
  t.event<void>(kAppQuitRequestedEvent);
  t.event<void>(kWindowCloseRequestedEvent);
  // Unlike the three events above, this one has a payload, so EditorSaved needs a JSON form the
  // page's types can be generated from.
  t.event<EditorSaved>(kEditorSavedEvent);

  // Background search.
  t.task<&search_start>("search_start");
  t.sync<&search_cancel>("search_cancel");
  // Results arrive as events, apart from the answer to search_start, so both must stay registered
  // for a search to be of use to the page.
  t.event<SearchEvent>(kSearchEvent);

  // Events.
  t.event<UpdateStatus>("update-status");
  t.event<EngineEvent>("engine");
  t.event<LogRecord>("log");
  t.event<AuthPromptEvent>("auth-prompt");
  // Terminals: a shell per terminal on an SFTP site; output goes to the page's byte channel.
  t.task<&terminal_open>("terminal_open");
  t.sync<&terminal_write>("terminal_write");
  t.sync<&terminal_resize>("terminal_resize");
  t.sync<&terminal_close>("terminal_close");
  // Terminal output does not pass through the event list; of the terminal types, only
  // TerminalClosed is registered as an event payload.
  t.event<TerminalClosed>(kTerminalClosedEvent);
  t.event<webview::FileDrag>(kFileDragEvent);
  t.event<void>(kSchedulesChangedEvent);
  t.event<OrgEvent>("org");
  // Remote access to this computer.
  t.sync<&remote_access_status>("remote_access_status");
  // The event name has hyphens and the command above has underscores; they are two separate
  // entries, and both spellings are part of what the page relies on.
  t.event<RemoteAccessStatus>("remote-access");
}

}  // namespace zav::desktop
