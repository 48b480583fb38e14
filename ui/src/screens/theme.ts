// Applying the theme: "light" or "dark" set the document's data-theme (the palettes in app.css),
// "system" removes it so the system's preference decides; the last one applied is remembered for
// the next start, before the settings arrive.
const KEY = "zav.theme";

export function applyTheme(theme: unknown) {
  const root = document.documentElement;
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
  try {
    localStorage.setItem(KEY, theme === "light" || theme === "dark" ? theme : "system");
  } catch {
    // Storage may be unavailable; the theme still applies for this run.
  }
}

export function applyStoredTheme() {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(KEY);
  } catch {
    stored = null;
  }
  if (stored === "light" || stored === "dark") document.documentElement.setAttribute("data-theme", stored);
}
