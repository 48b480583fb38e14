// The page's own menu (context menus, the tools menu): placed at a point but kept inside the
// window, the first enabled item focused, Up and Down move through the enabled items wrapping at
// both ends; a press outside, Escape or the window losing focus closes it; choosing an item closes
// the menu first, then runs the item's action. In phone mode it is a sheet along the window's foot.
import { useEffect, useLayoutEffect, useRef } from "react";
import { PHONE } from "../phone";
import { Icon, type IconName } from "./Icon";

export interface MenuItem {
  label: string;
  action: () => void;
  disabled?: boolean;
  danger?: boolean;
  icon?: IconName;
}
export type MenuLine = MenuItem | "separator";

export const MENU_WIDTH = 220;
const ITEM_HEIGHT = 30;

// Left at most the window width less 220, top at most the window height less 30 per item less 16.
export function menuPosition(x: number, y: number, items: number, width: number, height: number) {
  return {
    left: Math.max(0, Math.min(x, width - MENU_WIDTH)),
    top: Math.max(0, Math.min(y, height - ITEM_HEIGHT * items - 16)),
  };
}

interface Props {
  x: number;
  y: number;
  items: MenuLine[];
  label?: string;
  onClose: () => void;
  sheet?: boolean;
}

export function ContextMenu({ x, y, items, label, onClose, sheet = PHONE }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const place = sheet ? undefined : menuPosition(x, y, items.length, window.innerWidth, window.innerHeight);
  const enabled = () => [...(box.current?.querySelectorAll<HTMLButtonElement>("button:not([disabled])") ?? [])];

  useLayoutEffect(() => {
    enabled()[0]?.focus();
  }, []);
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("blur", onClose);
    return () => {
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const list = enabled();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const step = e.key === "ArrowDown" ? 1 : -1;
    list[(at + step + list.length) % list.length].focus();
  };

  const menu = (
    <div ref={box} className={sheet ? "context-menu sheet" : "context-menu"} role="menu" aria-label={label} style={place} onKeyDown={onKey}>
      {items.map((item, i) =>
        item === "separator" ? (
          <hr key={i} role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            className={item.danger ? "danger" : undefined}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.action();
            }}
          >
            {item.icon && <Icon name={item.icon} />} {item.label}
          </button>
        ),
      )}
    </div>
  );
  return sheet ? <div className="sheet-backdrop">{menu}</div> : menu;
}
