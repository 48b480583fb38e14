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
