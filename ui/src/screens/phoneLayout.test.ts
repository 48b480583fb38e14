import { describe, expect, it } from "vitest";
import type { SessionTab } from "../store/appStore";
import type { ProfileView } from "../store/backend";
import { job } from "../store/testJobs";
import { connectionStrip, protocolBadge, stripJobs, stripLine } from "./phoneLayout";

const pane = { path: "/", home: "/", listing: null, loading: false, error: null };
const tab = (status: SessionTab["status"], profileId: string | null = "p"): SessionTab => ({
  id: "t",
  profileId,
  sessionId: status === "connected" ? "s" : null,
  status,
  stage: "",
  title: "Work",
  error: null,
  local: pane,
  remote: pane,
  localSource: null,
  savedLocal: null,
  features: null,
});
const site: ProfileView = { id: "p", name: "Work", protocol: "sftp", host: "example.org", port: 22 };

describe("connection strip", () => {
  it.each([
    ["connected", "check", "Work", "Connected · example.org", "Disconnect"],
    ["connecting", "refresh", "Work", "Connecting to example.org…", "Cancel"],
    ["error", "warning", "Connection failed", "sftp://example.org:22", "Connect"],
    ["disconnected", "unplug", "Not connected", "sftp://example.org:22", "Connect"],
  ] as const)("%s", (status, icon, first, second, button) => {
    expect(connectionStrip(tab(status), site)).toEqual({ icon, first, second, badge: "SFTP", button });
  });
  it("leaves out a missing port and names a tab without a site", () => {
    expect(connectionStrip(tab("disconnected"), { ...site, port: undefined }).second).toBe("sftp://example.org");
    expect(connectionStrip(tab("disconnected", null), undefined)).toEqual({
      icon: "unplug",
      first: "Not connected",
      second: "Pick a site under Bookmarks",
      badge: null,
      button: "Sites",
    });
  });
  it("gives a managed site its role and no badge", () => {
    const device = { ...site, managed: true, protocol: "device", notes: null };
    expect(connectionStrip(tab("disconnected"), device)).toMatchObject({ second: "Your computer", badge: null });
    expect(connectionStrip(tab("connecting"), device).second).toBe("Connecting…");
    expect(connectionStrip(tab("connected"), { ...site, managed: true }).second).toBe("Connected");
    expect(connectionStrip(tab("error"), { ...site, managed: true }).second).toBe("Department site");
  });
  it.each([
    ["ftps_implicit", "FTPS"],
    ["webdav", "WebDAV"],
    ["s3", "S3"],
    ["gopher", "GOPHER"],
  ])("badge of %s is %s", (protocol, badge) => expect(protocolBadge(protocol)).toBe(badge));
});

describe("transfer strip", () => {
  it("shows three jobs, active first, then verifying and preparing, else in store order", () => {
    const jobs = [job("a", "queued"), job("b", "preparing"), job("c", "paused"), job("d", "active"), job("e", "verifying")];
    expect(stripJobs(jobs).map((j) => j.id)).toEqual(["d", "b", "e"]);
  });
  it.each([
    ["queued", "upload", "Queued: a", false, true],
    ["paused", "upload", "Paused: a", true, false],
    ["retry_wait", "upload", "Retrying: a", true, false],
    ["conflict", "upload", "Needs a choice: a", false, false],
    ["active", "upload", "Uploading: a", false, true],
    ["preparing", "copy", "Copying: a", false, false],
    ["verifying", "download", "Downloading: a", false, false],
  ] as const)("%s %s reads %s", (state, direction, line, resume, pauseEnabled) => {
    const l = stripLine(job("a", state, { direction }), undefined);
    expect(l).toMatchObject({ line, resume, pauseEnabled });
  });
  it("gives a percent for files and speed while active", () => {
    const live = { done: 50, total: 100, speed: 2048 };
    expect(stripLine(job("a", "active"), live)).toMatchObject({ percent: 50, detail: "50 B / 100 B • 2 KB/s" });
    expect(stripLine(job("a", "queued", { bytes_total: null }), undefined).percent).toBe(0);
    expect(stripLine(job("a", "active", { is_dir: true }), undefined)).toMatchObject({ percent: null, detail: "Folder" });
  });
});
