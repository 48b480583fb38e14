// Dragging entries out of a file pane with the pointer: nothing happens until the pointer has moved
// 5 pixels; then the entries are fixed, the pane or folder under the pointer is highlighted, a
// ghost follows the pointer and the release transfers or moves (decideDrop). Escape and a cancelled
// pointer end it without acting; the click a release makes is swallowed.
import type { EntryView } from "../store/backend";
import { decideDrop, folderName, ghostText, type Decision, type DragSource, type DropTarget } from "./dropDecision";
import { moveEntries } from "./fileActions";
import { appStore } from "./useApp";

const THRESHOLD = 5;

// The pane (and folder row or crumb) under a point, from the data the panes carry.
export function dropTargetAt(x: number, y: number): { target: DropTarget; element: HTMLElement } | null {
  const under = document.elementFromPoint(x, y);
  const pane = under?.closest<HTMLElement>("[data-pane-tab]");
  if (!under || !pane) return null;
  const folder = under.closest<HTMLElement>("[data-drop-folder]");
  const onFolder = folder !== null && pane.contains(folder);
  return {
    element: onFolder ? folder : pane,
    target: {
      tabId: pane.dataset.paneTab ?? "",
      side: pane.dataset.side === "local" ? "local" : "remote",
      folder: onFolder ? (folder.dataset.dropFolder ?? "") : (pane.dataset.path ?? ""),
      connected: pane.dataset.connected === "1",
      onFolder,
    },
  };
}

let highlighted: HTMLElement | null = null;
export function highlight(element: HTMLElement | null) {
  if (highlighted === element) return;
  highlighted?.classList.remove("drop-target");
  highlighted = element;
  element?.classList.add("drop-target");
}

function act(source: DragSource, decision: Decision) {
  const s = appStore.getState();
  if (decision.type === "transfer")
    void s.sendFiles({ tabId: source.tabId, side: source.side }, { tabId: decision.to.tabId, side: decision.to.side, dir: decision.folder }, decision.entries);
  else if (decision.type === "move")
    void moveEntries({ tabId: source.tabId, side: source.side }, decision.folder, decision.entries, folderName(decision.folder));
}

export function beginRowDrag(
  down: { button: number; clientX: number; clientY: number },
  from: Omit<DragSource, "entries">,
  pick: () => EntryView[],
  onStart: () => void,
) {
  if (down.button !== 0) return;
  let source: DragSource | null = null;
  let decision: Decision = { type: "none" };
  let ghost: HTMLDivElement | null = null;

  const end = (release: boolean) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    window.removeEventListener("keydown", key, true);
    if (!source) return;
    highlight(null);
    ghost?.remove();
    document.body.classList.remove("dragging-files");
    const swallow = (e: MouseEvent) => {
      e.stopPropagation();
      e.preventDefault();
    };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 50);
    if (release && decision.type !== "none") act(source, decision);
  };
  const move = (e: PointerEvent) => {
    if (!source) {
      if (Math.hypot(e.clientX - down.clientX, e.clientY - down.clientY) < THRESHOLD) return;
      const entries = pick();
      if (entries.length === 0) return end(false);
      source = { ...from, entries };
      onStart();
      document.body.classList.add("dragging-files");
      ghost = document.createElement("div");
      ghost.className = "drag-ghost";
      ghost.append(document.createElement("strong"), document.createElement("span"));
      document.body.append(ghost);
    }
    const at = dropTargetAt(e.clientX, e.clientY);
    decision = decideDrop(source, at?.target ?? null);
    highlight(decision.type === "none" ? null : (at?.element ?? null));
    if (ghost) {
      const text = ghostText(source, decision);
      ghost.style.left = `${e.clientX + 14}px`;
      ghost.style.top = `${e.clientY + 10}px`;
      ghost.classList.toggle("no-drop", decision.type === "none");
      ghost.children[0].textContent = text.title;
      ghost.children[1].textContent = text.action;
    }
  };
  const up = () => end(true);
  const cancel = () => {
    decision = { type: "none" };
    end(false);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !source) return;
    e.stopPropagation();
    cancel();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
  window.addEventListener("keydown", key, true);
}
