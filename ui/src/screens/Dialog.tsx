// The frame of every dialog: backdrop, titled box with a close button, body and optional footer.
// Escape closes (and stops there, so an outer dialog stays); a press on the backdrop itself closes;
// focus starts inside, Tab and Shift+Tab cycle within the box, and focus returns to where it was on
// closing.
import { useEffect, useRef, type ReactNode } from "react";
import { Icon, type IconName } from "./Icon";

const FOCUSABLE = "button, input, select, textarea, summary, [tabindex]:not([tabindex='-1'])";

interface Props {
  title: string;
  icon?: IconName; // drawn before the title
  width?: number;
  danger?: boolean;
  className?: string; // a class of the box for a dialog's own styles
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
}

export function Dialog({ title, icon, width = 460, danger, className, onClose, children, footer }: Props) {
  const box = useRef<HTMLDivElement>(null);
  // Taken at the first render, before an autoFocus moves the focus into the box.
  const before = useRef(document.activeElement as HTMLElement | null);
  useEffect(() => {
    // React's autoFocus has already focused the marked element; otherwise the body's first field
    // or button, before the header's close button.
    if (!box.current?.contains(document.activeElement)) {
      const first =
        box.current?.querySelector<HTMLElement>(".body input, .body select, .body textarea, .body button") ??
        box.current?.querySelector<HTMLElement>("button");
      first?.focus();
    }
    const back = before.current;
    return () => back?.focus?.();
  }, []);
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      onClose();
    } else if (e.key === "Tab") {
      const all = [...(box.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])].filter((el) => !el.hasAttribute("disabled"));
      if (all.length === 0) return;
      const at = all.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? all.length - 1 : -1) : at === all.length - 1 || at < 0 ? 0 : -1;
      if (next < 0) return;
      e.preventDefault();
      all[next].focus();
    }
  };
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`dialog${danger ? " danger" : ""}${width >= 700 ? " wide" : ""}${className ? ` ${className}` : ""}`}
        style={{ width }}
        onKeyDown={onKey}
      >
        <header>
          <h2>
            {icon && <Icon name={icon} />} {title}
          </h2>
          <button type="button" className="icon" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="body">{children}</div>
        {footer && <footer>{footer}</footer>}
      </div>
    </div>
  );
}

// The usual footer: a way out and the primary action.
export function FooterButtons({
  cancel = "Cancel",
  onCancel,
  label,
  disabled,
  onConfirm,
}: {
  cancel?: string;
  onCancel: () => void;
  label: string;
  disabled?: boolean;
  onConfirm: () => void;
}) {
  return (
    <>
      <button type="button" onClick={onCancel}>
        {cancel}
      </button>
      <button type="button" className="primary" disabled={disabled} onClick={onConfirm}>
        {label}
      </button>
    </>
  );
}
