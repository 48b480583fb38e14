// Phone mode: decided once when the page loads, from the user agent, or a coarse pointer in a
// narrow window. It changes the layout (the phone layout, 48-pixel rows) and a few words.
const PHONE_AGENT = /Android|iPhone|iPad|iPod/;

export function isPhone(userAgent: string, coarsePointer: boolean, width: number): boolean {
  return PHONE_AGENT.test(userAgent) || (coarsePointer && width < 760);
}

function decide(): boolean {
  if (typeof window === "undefined" || typeof navigator === "undefined") return false;
  const coarse = typeof window.matchMedia === "function" && window.matchMedia("(pointer: coarse)").matches;
  return isPhone(navigator.userAgent, coarse, window.innerWidth);
}

export const PHONE = decide();

// What the page calls the device it runs on.
export const thisDevice = (phone = PHONE) => (phone ? "This phone" : "This computer");

// Marks the document root, so the style sheet can follow.
export function markPhone() {
  if (PHONE) document.documentElement.classList.add("mobile");
}
