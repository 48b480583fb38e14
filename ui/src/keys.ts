// A shortcut as this platform names it: "⌘S" on Apple systems, "Ctrl+S" everywhere else.
export const shortcutText = (key: string, apple: boolean) => (apple ? `⌘${key}` : `Ctrl+${key}`);

const APPLE = typeof navigator !== "undefined" && /Mac|iPhone|iPad|iPod/.test(navigator.userAgent);
export const shortcut = (key: string) => shortcutText(key, APPLE);
