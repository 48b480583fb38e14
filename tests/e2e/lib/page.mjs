// Page-side helpers every flow uses: find by selector and visible text, click, type into a
// React-controlled field, and wait for the main window.
//
//   await click(run.page, "button", "Site Manager");
//   await act(run.page, `type(document.querySelector('[name="host"]'), "127.0.0.1");`);
//   await waitUntil(run.page, `return find('.toast .text')?.textContent;`);
import assert from "node:assert/strict";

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

export async function waitUntil(page, body, args = [], ms) {
  return page.waitFor(`${HELPERS}\n${body}`, args, ms);
}

// Clicks the first element of the selector with that text (any text when none) once it is enabled.
export async function click(page, selector, text) {
  const found = await waitUntil(
    page,
    "const e = find(arguments[0], arguments[1]); if (!e || e.disabled) return false; e.click(); return true;",
    [selector, text],
  );
  assert.ok(found, `${selector} ${text ?? ""}`);
}

export const ready = (page) => waitUntil(page, `return document.querySelector('[data-app-info="ready"]') !== null;`);

// A real click (WebDriver pointer actions) in the middle of the element, once it is enabled.
export async function realClick(page, selector, text) {
  const at = await waitUntil(page, `
    const e = find(arguments[0], arguments[1]);
    if (!e || e.disabled) return false;
    e.scrollIntoView({ block: "center" });
    const r = e.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [selector, text]);
  await page.call("POST", "/actions", {
    actions: [{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", x: at[0], y: at[1], duration: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ],
    }],
  });
  await page.call("DELETE", "/actions");
}

// Real key presses (WebDriver key actions) into whatever has the focus; "\uE007" is Enter.
export async function pressKeys(page, text) {
  const keys = [...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]);
  await page.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  await page.call("DELETE", "/actions");
}
