// The toolbar's "Tools" button and its menu, opened 4 pixels below the button.
import { useRef, useState } from "react";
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

export function ToolsMenu() {
  const button = useRef<HTMLButtonElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const active = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId) ?? null);
  const items: MenuLine[] = [
    { label: "Compare & sync folders…", icon: "⇄", action: () => appStore.getState().openTool(compareRequest()) },
    { label: "Open terminal", icon: "▤", disabled: active?.status !== "connected", action: openTerminal },
    { label: "Scheduled jobs…", icon: "⏱", action: () => appStore.getState().openTool({ kind: "schedules" }) },
    {
      label: "ZAV Safe Net…",
      icon: "⛨",
      action: () => appStore.getState().openTool({ kind: "safeNet", profileId: active?.profileId ?? null }),
    },
  ];
  const open = () => {
    const r = button.current?.getBoundingClientRect();
    setAt({ x: r?.left ?? 0, y: (r?.bottom ?? 0) + 4 });
  };
  return (
    <>
      <button ref={button} type="button" aria-haspopup="menu" onClick={open}>
        Tools
      </button>
      {at && <ContextMenu x={at.x} y={at.y} items={items} label="Tools" onClose={() => setAt(null)} />}
    </>
  );
}
