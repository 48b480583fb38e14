// The permissions dialog's rules: the mode it starts from (the first entry's permission text), the
// mode folders get, and the number field's reading.
export type ApplyScope = "selected" | "all" | "files_only" | "folders_only";

const PERMISSION_TEXT = /^[r-][w-][xsStT-][r-][w-][xsStT-][r-][w-][xtTsS-]$/;

// A nine-character permission text gives its bits ("S" and "T" are not run bits); anything else
// 755 for a folder and 644 for other entries.
export function startMode(permissions: string | null | undefined, isDir: boolean): number {
  if (!permissions || !PERMISSION_TEXT.test(permissions)) return isDir ? 0o755 : 0o644;
  let mode = 0;
  for (let i = 0; i < 9; i++) if (!"-ST".includes(permissions[i])) mode |= 1 << (8 - i);
  return mode;
}

// Folders also get "open" wherever they can be read.
export const folderMode = (mode: number) => mode | ((mode & 0o444) >> 2);

export const octal = (mode: number) => mode.toString(8).padStart(3, "0");

// What the number field holds after typing (octal digits, at most 4) and the mode it gives: a text
// of 3 or more digits sets the mode (nine bits), a shorter one leaves it.
export function readNumber(typed: string, mode: number): { text: string; mode: number } {
  const text = typed.replace(/[^0-7]/g, "").slice(0, 4);
  return { text, mode: text.length >= 3 ? parseInt(text, 8) & 0o777 : mode };
}
