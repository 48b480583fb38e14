// The toolbar's "Tools" button and its menu (the page's own menu, 4 pixels under the button).
import { useRef, useState } from "react";
import { PHONE } from "../phone";
import type { ToolRequest } from "../store/appStore";
import { ContextMenu, type MenuLine } from "./ContextMenu";
import { appStore, useApp } from "./useApp";

// The compare tool starts from the active tab: this computer at its local folder, and its site at
// its remote folder while connected.
export function compareRequest(): ToolRequest {
  const s = appStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return {
    kind: "compare",
    left: tab ? { profile_id: null, path: tab.local.path } : null,
    right: tab?.status === "connected" && tab.profileId ? { profile_id: tab.profileId, path: tab.remote.path } : null,
  };
}

// Shows the Terminal tab first, so the panel is there (and fitted) when it opens the terminal.
export function openTerminal(): void {
  window.dispatchEvent(new Event("zav:show-terminal"));
  setTimeout(() => window.dispatchEvent(new Event("zav:open-terminal")), 0);
}

// The phone's menu sheet serves the same list without "Open terminal" and "Auto-upload on save…".
export function toolsMenuItems(phone = PHONE): MenuLine[] {
  const s = appStore.getState();
  const active = s.tabs.find((t) => t.id === s.activeTabId);
  return [
    { label: "Compare & sync folders…", icon: "columns", action: () => s.openTool(compareRequest()) },
    ...(phone
      ? []
      : [
          { label: "Open terminal", icon: "log" as const, disabled: active?.status !== "connected", action: openTerminal },
          { label: "Auto-upload on save…", icon: "refresh" as const, action: () => s.openTool({ kind: "autoUpload" }) },
        ]),
    { label: "Scheduled jobs…", icon: "history", action: () => s.openTool({ kind: "schedules" }) },
    { label: "ZAV Safe Net…", icon: "shield", action: () => s.openTool({ kind: "safeNet", profileId: active?.profileId ?? null }) },
    {
      label: "Search this site…",
      icon: "search",
      disabled: active?.status !== "connected",
      action: () => active && s.openTool({ kind: "search", tabId: active.id, side: "remote" }),
    },
    {
      label: `Search ${phone ? "this phone" : "this computer"}…`,
      icon: "search",
      disabled: !active,
      action: () => active && s.openTool({ kind: "search", tabId: active.id, side: "local" }),
    },
  ];
}

export function ToolsMenu() {
  const button = useRef<HTMLButtonElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  // Read again when the menu opens, so the items follow the active tab.
  useApp((s) => s.activeTabId);
  const open = () => {
    const box = button.current?.getBoundingClientRect();
    setAt(box ? { x: box.left, y: box.bottom + 4 } : { x: 0, y: 0 });
  };
  return (
    <>
      <button ref={button} type="button" aria-haspopup="menu" aria-expanded={at !== null} onClick={open}>
        Tools
      </button>
      {at && <ContextMenu x={at.x} y={at.y} items={toolsMenuItems()} label="Tools" onClose={() => setAt(null)} />}
    </>
  );
}
