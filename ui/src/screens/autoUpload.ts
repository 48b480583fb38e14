// The auto-upload dialog's rules: a new rule for a chosen folder, the check before saving, and the
// words after a save.
import type { WatchRule } from "../generated/commands";

export interface RulePlace {
  connected: boolean;
  profileId: string | null;
  remotePath: string;
}

// A rule for the folder: the active tab's site and folder when it is connected, else the first
// saved site (none when there is none) and "/".
export function newRule(id: string, localPath: string, tab: RulePlace | null, firstSite: string | null): WatchRule {
  const fromTab = tab !== null && tab.connected && tab.profileId;
  return {
    id,
    localPath,
    profileId: fromTab ? tab.profileId! : (firstSite ?? ""),
    remotePath: fromTab ? tab.remotePath || "/" : "/",
    enabled: true,
    exclude: [],
  };
}

// The words that stop a save: the first rule (on or off) without a site or with a server folder not
// starting with "/"; null when every rule may be saved.
export function ruleProblem(rules: WatchRule[]): string | null {
  const bad = rules.find((r) => r.profileId === "" || !r.remotePath.startsWith("/"));
  return bad ? `Choose a site and a server folder starting with / for ${bad.localPath}.` : null;
}

export function savedText(rules: WatchRule[]): string {
  const n = rules.filter((r) => r.enabled).length;
  return n === 0 ? "Auto-upload is off." : `Watching ${n} folder${n === 1 ? "" : "s"}. Saved files upload automatically.`;
}
