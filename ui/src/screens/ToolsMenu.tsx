// The toolbar's "Tools" button and its menu, opened 4 pixels below the button.
import { useRef, useState } from "react";
import type { ToolRequest } from "../store/appStore";
import { ContextMenu, type MenuLine } from "./ContextMenu";
import { appStore } from "./useApp";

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

export function ToolsMenu() {
  const button = useRef<HTMLButtonElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const items: MenuLine[] = [
    { label: "Compare & sync folders…", icon: "columns", action: () => appStore.getState().openTool(compareRequest()) },
    { label: "Scheduled jobs…", icon: "history", action: () => appStore.getState().openTool({ kind: "schedules" }) },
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
