// The tool dialog host: shows the dialog for the kind of the store's `tool` request.
import { AutoUploadDialog } from "./AutoUploadDialog";
import { CompareDialog, type CompareSide } from "./CompareDialog";
import { PermissionsDialog, type Listed } from "./PermissionsDialog";
import { SafeNetDialog } from "./SafeNetDialog";
import { SchedulesDialog } from "./SchedulesDialog";
import { SearchDialog } from "./SearchDialog";
import { ShareUploadDialog } from "./ShareUploadDialog";
import { appStore, useApp } from "./useApp";
import { VersionsDialog } from "./VersionsDialog";

// The tool dialog host: the dialog for the store's `tool` by its kind.
export function ToolHost() {
  const tool = useApp((s) => s.tool);
  if (tool?.kind === "compare")
    return <CompareDialog left={(tool.left as CompareSide | null) ?? null} right={(tool.right as CompareSide | null) ?? null} />;
  if (tool?.kind === "schedules") return <SchedulesDialog />;
  if (tool?.kind === "permissions")
    return <PermissionsDialog tabId={String(tool.tabId)} side={tool.side === "local" ? "local" : "remote"} entries={(tool.entries as Listed[]) ?? []} />;
  if (tool?.kind === "safeNet") return <SafeNetDialog profileId={typeof tool.profileId === "string" ? tool.profileId : null} />;
  if (tool?.kind === "versions") {
    const s = appStore.getState();
    const site = s.tabs.find((t) => t.id === tool.tabId)?.profileId;
    const level = s.org ? s.levelOf(site) : null;
    return (
      <VersionsDialog
        tabId={String(tool.tabId)}
        dir={String(tool.dir)}
        name={typeof tool.name === "string" ? tool.name : null}
        mayRestore={level !== "read"}
        mayPurge={level === null || level === "full"}
      />
    );
  }
  if (tool?.kind === "search") return <SearchDialog tabId={String(tool.tabId)} side={tool.side === "local" ? "local" : "remote"} />;
  if (tool?.kind === "autoUpload") return <AutoUploadDialog />;
  if (tool?.kind === "shareUpload") return <ShareUploadDialog paths={Array.isArray(tool.files) ? tool.files.map(String) : []} />;
  return null;
}
