// What a file row shows in the phone layout: a tile by type in place of the kind icon, and a
// second line under the name.
import { shortDateText, sizeText } from "../format";
import type { EntryView } from "../store/backend";
import type { IconName } from "./Icon";

export type Tile = "folder" | "link" | "image" | "play" | "archive" | "pdf" | "sheet" | "document" | "code" | "file";

const BY_ENDING: [Tile, string[]][] = [
  ["image", ["jpg", "jpeg", "png", "gif", "webp", "svg", "heic", "bmp"]],
  ["play", ["mp4", "mov", "mkv", "webm", "avi", "mp3", "m4a", "wav", "flac"]],
  ["archive", ["zip", "gz", "tgz", "rar", "7z", "tar", "bz2", "xz"]],
  ["pdf", ["pdf"]],
  ["sheet", ["xls", "xlsx", "csv", "numbers", "ods"]],
  ["document", ["doc", "docx", "rtf", "odt", "pages", "txt", "md"]],
  ["code", ["html", "htm", "css", "js", "ts", "tsx", "jsx", "php", "py", "rb", "go", "rs", "json", "xml", "yml", "yaml", "sh"]],
];
const TILES = new Map(BY_ENDING.flatMap(([tile, endings]) => endings.map((e) => [e, tile] as const)));

// Files by the lower-cased text after the last dot, or the whole name when it has none.
export function tileOf(e: Pick<EntryView, "kind" | "name">): Tile {
  if (e.kind === "dir") return "folder";
  if (e.kind === "symlink") return "link";
  const dot = e.name.lastIndexOf(".");
  const ending = (dot < 0 ? e.name : e.name.slice(dot + 1)).toLowerCase();
  return TILES.get(ending) ?? "file";
}

export const TILE_ICON: Record<Tile, IconName> = {
  folder: "folder",
  link: "link",
  image: "imageTile",
  play: "playTile",
  archive: "archiveTile",
  pdf: "documentTile",
  sheet: "sheetTile",
  document: "documentTile",
  code: "codeTile",
  file: "file",
};

// Size and " • " for files, the short date, then " • " and who changed it last when known.
export function phoneDetail(e: EntryView, changedBy: string | null, date = shortDateText): string {
  const parts = [date(e.modified)];
  if (e.kind !== "dir") parts.unshift(sizeText(e.size));
  if (changedBy) parts.push(changedBy);
  return parts.join(" • ");
}
