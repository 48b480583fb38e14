// A key-file site on our sshd, made in the Site Manager, connected with its host key trusted, and
// the tab's server pane sent to a folder (the caller waits for the rows it expects there once the
// pane says it is at that folder).
//
//   await connectSshdSite(run.page, sshd, "Drop site", folder);
import { act, click, enterInField, waitUntil } from "./page.mjs";

export async function connectSshdSite(page, sshd, name, folder) {
  await click(page, "button", "Site Manager");
  await click(page, "button", "New site");
  for (const [key, value] of Object.entries({ name, host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey }))
    await act(page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [key, value]);
  await click(page, '[role="dialog"] button', "Connect");
  await click(page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(page, `return document.querySelector('[data-field="connection"]').textContent.startsWith("Connected");`);
  // The pane takes a typed path once its field is enabled and its first listing (the home folder)
  // is in; a path typed before that could be overwritten by it.
  await waitUntil(page, `
    const pane = document.querySelector('[data-side="remote"]');
    const field = pane?.querySelector('input[aria-label="Remote path"]');
    return Boolean(field && !field.disabled && pane.dataset.path && pane.dataset.connected === "1");`);
  await enterInField(page, `document.querySelector('[data-side="remote"] input[aria-label="Remote path"]')`, folder);
  // The pane at that folder; a wait that fails says what the pane shows instead.
  try {
    await waitUntil(page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [folder]);
  } catch (err) {
    const shown = await act(page, `
      const pane = document.querySelector('[data-side="remote"]');
      return {
        path: pane.dataset.path,
        field: pane.querySelector('input[aria-label="Remote path"]').value,
        loading: pane.querySelector('progress') !== null,
        error: pane.querySelector('[role="alert"]')?.textContent.trim() ?? null,
        rows: [...pane.querySelectorAll('[role="row"][data-name]')].map((r) => r.dataset.name).slice(0, 10),
      };`);
    throw new Error(`${err.message}\nthe remote pane shows ${JSON.stringify(shown)}`);
  }
}
