// The words of the phone layout, kept apart from its components so tables of cases can check them:
// the connection strip of the files view and the lines of the transfer strip.
import type { JobState, TransferJob } from "../api";
import { sizeText, siteRole, speedText } from "../format";
import type { JobProgress, SessionTab } from "../store/appStore";
import type { ProfileView } from "../store/backend";
import type { IconName } from "./Icon";
import { figures, fileName } from "./transfers";

export interface ConnectionStrip {
  icon: IconName;
  first: string;
  second: string;
  badge: string | null;
  button: "Cancel" | "Disconnect" | "Connect" | "Sites";
}

const BADGES: Record<string, string> = { ftp: "FTP", ftps: "FTPS", ftps_implicit: "FTPS", sftp: "SFTP", s3: "S3", webdav: "WebDAV", webdavs: "WebDAV" };
export const protocolBadge = (protocol: string) => BADGES[protocol] ?? protocol.toUpperCase();

export function connectionStrip(tab: SessionTab | undefined, site: ProfileView | undefined): ConnectionStrip {
  const status = tab?.status ?? "disconnected";
  const live = status === "connected" || status === "connecting";
  const icon: IconName = status === "connected" ? "check" : status === "connecting" ? "refresh" : status === "error" ? "warning" : "unplug";
  const first = live && site ? site.name : status === "error" ? "Connection failed" : "Not connected";
  let second = "Pick a site under Bookmarks";
  if (site?.managed) second = status === "connected" ? "Connected" : status === "connecting" ? "Connecting…" : siteRole(site);
  else if (site)
    second =
      status === "connected"
        ? `Connected · ${site.host ?? ""}`
        : status === "connecting"
          ? `Connecting to ${site.host ?? ""}…`
          : `${site.protocol}://${site.host ?? ""}${site.port ? `:${site.port}` : ""}`;
  const button = status === "connecting" ? "Cancel" : status === "connected" ? "Disconnect" : tab?.profileId ? "Connect" : "Sites";
  return { icon, first, second, badge: site && !site.managed ? protocolBadge(site.protocol) : null, button };
}

const STRIP_FIRST: Partial<Record<JobState, number>> = { active: 0, verifying: 1, preparing: 1 };

// The first three jobs: "active" first, then "verifying" and "preparing", then the rest, each group in store order.
export function stripJobs(jobs: readonly TransferJob[]): TransferJob[] {
  return jobs
    .map((job, at) => ({ job, at }))
    .sort((a, b) => (STRIP_FIRST[a.job.state] ?? 2) - (STRIP_FIRST[b.job.state] ?? 2) || a.at - b.at)
    .slice(0, 3)
    .map((x) => x.job);
}

const DOING = { upload: "Uploading", copy: "Copying", download: "Downloading" } as const;
const WAITING: Partial<Record<JobState, string>> = { paused: "Paused", queued: "Queued", retry_wait: "Retrying", conflict: "Needs a choice" };

export interface StripLine {
  line: string;
  percent: number | null;
  detail: string;
  resume: boolean;
  pauseEnabled: boolean;
}

export function stripLine(job: TransferJob, live: JobProgress | undefined): StripLine {
  const status = WAITING[job.state] ?? DOING[job.direction as keyof typeof DOING] ?? "Downloading";
  const f = figures(job, live);
  const percent = job.is_dir ? null : Math.round(f.total ? Math.min(100, (f.done / f.total) * 100) : 0);
  let detail = job.is_dir ? "Folder" : `${sizeText(f.done)} / ${sizeText(f.total)}`;
  if (!job.is_dir && job.state === "active" && live) detail += ` • ${speedText(live.speed)}`;
  return {
    line: `${status}: ${fileName(job)}`,
    percent,
    detail,
    resume: job.state === "paused" || job.state === "retry_wait",
    pauseEnabled: job.state === "active" || job.state === "queued",
  };
}
