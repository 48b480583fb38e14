// Small line icons drawn by the page, so they never depend on a system font.
export function Icon({ d, label }: { d: string; label?: string }) {
  return (
    <svg className="icon" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2"
      strokeLinecap="round" strokeLinejoin="round" aria-hidden={label ? undefined : true} role={label ? "img" : undefined} aria-label={label}>
      <path d={d} />
    </svg>
  );
}
export const SPARKLE = "M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z";
export const PLUS = "M12 5v14M5 12h14";
export const BIN = "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13";
export const CHECK = "M5 12l5 5L20 7";
export const WARNING = "M12 3l10 18H2zM12 10v4M12 18h.01";
