// Page-side helpers every flow uses: find by selector and visible text, click, type into a
// React-controlled field, and wait for the main window.
//
//   await click(run.page, "button", "Site Manager");
//   await act(run.page, `type(document.querySelector('[name="host"]'), "127.0.0.1");`);
//   await waitUntil(run.page, `return find('.toast .text')?.textContent;`);

export const HELPERS = `
  const find = (sel, text) => [...document.querySelectorAll(sel)].find((e) => text == null || e.textContent.trim() === text);
  const type = (el, value) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  };`;

export async function act(page, body, args = []) {
  return page.execute(`${HELPERS}\n${body}`, args);
}

// A script that may run twice (it types a value, asks for a folder, presses a button only while it
// is there), run once more when WebKit's driver lost its answer: on a loaded machine it now and then
// answers "Could not parse script result", or nothing, for a script that answers a value, and then
// whether the script ran is unknown. The script must answer something other than null.
export async function actAgainIfLost(page, body, args = []) {
  for (let attempt = 0; ; attempt++) {
    try {
      const answer = await act(page, body, args);
      if (answer !== null || attempt > 0) return answer;
    } catch (err) {
      if (attempt > 0 || !String(err.message).includes("Could not parse script result")) throw err;
    }
    console.log("# the WebDriver lost a script's answer; running it once more");
  }
}

export async function waitUntil(page, body, args = [], ms) {
  return page.waitFor(`${HELPERS}\n${body}`, args, ms);
}

// Clicks the first element of the selector with that text (any text when none) once it is enabled,
// once: the script is run again only while it answers false (nothing clicked yet). A lost answer
// (null from WebKit's driver) may follow a click that happened, so it ends the wait too; the
// caller's next wait shows whether the click did its work.
export async function click(page, selector, text, ms = 20_000) {
  const script = `${HELPERS}\nconst e = find(arguments[0], arguments[1]); if (!e || e.disabled) return false; e.click(); return true;`;
  const deadline = Date.now() + ms;
  while ((await page.execute(script, [selector, text])) === false) {
    if (Date.now() > deadline) {
      const notes = page.onTimeout ? `\n${page.onTimeout()}` : "";
      throw new Error(`timed out waiting to click ${selector} ${text ?? ""}${notes}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const ready = (page) => waitUntil(page, `return document.querySelector('[data-app-info="ready"]') !== null;`);

// Real input through WebDriver's actions: the centre of the first element of the selector with
// that text (once it is enabled), a click or double-click there, and keys pressed one by one.
export async function centreOf(page, selector, text) {
  return waitUntil(page, `
    const e = find(arguments[0], arguments[1]);
    if (!e || e.disabled) return false;
    e.scrollIntoView({ block: "center" });
    const r = e.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [selector, text]);
}

async function pointer(page, at, clicks) {
  const presses = Array.from({ length: clicks }, () => [
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]).flat();
  await page.call("POST", "/actions", {
    actions: [{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", x: at[0], y: at[1], duration: 0 }, ...presses],
    }],
  });
  await page.call("DELETE", "/actions");
}

export const realClick = async (page, selector, text) => pointer(page, await centreOf(page, selector, text), 1);
export const realDoubleClick = async (page, selector, text) => pointer(page, await centreOf(page, selector, text), 2);

// Each character of `keys` pressed and released in turn ("\uE007" is Enter, "\uE00C" Escape).
export async function pressKeys(page, keys) {
  const steps = [...keys].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]);
  await page.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: steps }] });
  await page.call("DELETE", "/actions");
}
export const ENTER = "\uE007";

// Real key presses: each item is a key (pressed and released) or an array of keys held together,
// released in reverse order ("\uE009" is Control).
export async function keys(page, ...items) {
  const steps = items.flatMap((item) => {
    if (!Array.isArray(item)) return [{ type: "keyDown", value: item }, { type: "keyUp", value: item }];
    return [...item.map((value) => ({ type: "keyDown", value })), ...[...item].reverse().map((value) => ({ type: "keyUp", value }))];
  });
  await page.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: steps }] });
  await page.call("DELETE", "/actions");
}
// Text typed key by key, a line feed as Enter.
export const typeText = (page, text) => keys(page, ...[...text].map((c) => (c === "\n" ? ENTER : c)));
export const CONTROL = "\uE009";
// The field `selector` finds (a script expression) focused, its text replaced by `text` typed key
// by key, then Enter, which submits the field's form as a user's key press does.
export async function enterInField(page, selector, text) {
  await actAgainIfLost(page, `${selector}.focus(); return true;`);
  await keys(page, [CONTROL, "a"]);
  await typeText(page, `${text}\n`);
}
