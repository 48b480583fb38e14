// The two shapes of a failure that reach the page, and the words shown for them.
// A failing command rejects with a CommandError object; a call the back end could not even start
// (unknown command, arguments it could not read, a refused call) rejects with a plain text.
import type { CommandError } from "./generated/commands";

export type { CommandError };

export function isCommandError(value: unknown): value is CommandError {
  return typeof value === "object" && value !== null && "code" in value && "message" in value;
}

// The message of a CommandError or of a thrown Error; any other value as text.
export function errorText(value: unknown): string {
  if (isCommandError(value)) return String(value.message);
  if (value instanceof Error) return value.message;
  return String(value);
}
