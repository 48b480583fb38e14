import { describe, expect, it } from "vitest";
import type { Protocol } from "../api";
import { changeProtocol, chooseJump, chooseProxy, defaultPort, groupSites, isS3, isUnencrypted, isWebDav, offersProxy, keptDays, loginOf, newSite, normalise, protocolChoices, quickChoices, siteLine, testFailure, validate, type ListedSite } from "./sites";
import { PROTOCOL_TABLE } from "../store/testProtocols";
import { copyText, shownLines, SHOWN_LIMIT } from "./logLines";
import { boundedNumber, settingsToSave } from "./SettingsDialog";
import type { Settings } from "../api";

const site = (patch: Partial<ListedSite>): ListedSite => ({ ...newSite(PROTOCOL_TABLE), id: patch.name ?? "x", ...patch });

describe("changing a site's protocol", () => {
  const cases: [string, Partial<ListedSite>, Protocol, Partial<ListedSite>][] = [
    ["default port follows", { port: 22 }, "ftps", { port: 21 }],
    ["custom port stays", { port: 2222 }, "ftps", { port: 2222 }],
    [
      "agent login, jump host and proxy leave for WebDAV",
      { auth: { type: "agent" }, jump: { host: "j", port: 22, username: "u", auth: { type: "password" } }, proxy: { kind: "socks5", host: "p", port: 1080, username: null } },
      "webdavs",
      { auth: { type: "password" }, jump: null, proxy: null, port: 443 },
    ],
    ["S3 gets a region", { region: null }, "s3", { region: "us-east-1" }],
    ["S3 keeps its region", { region: "eu-west-1" }, "s3", { region: "eu-west-1" }],
    ["anonymous outside FTP becomes password", { protocol: "ftp", port: 21, auth: { type: "anonymous" } }, "sftp", { auth: { type: "password" }, port: 22 }],
  ];
  it.each(cases)("%s", (_name, from, to, expected) => {
    expect(changeProtocol(PROTOCOL_TABLE, site(from), to)).toMatchObject(expected);
  });
});

describe("protocol facts come from the back end's table", () => {
  const changed = PROTOCOL_TABLE.map((r) =>
    r.protocol === "ftps" ? { ...r, default_port: 2121, key_login: true } : r.protocol === "webdav" ? { ...r, tls: "implicit" as const } : r,
  );
  it("offers the labelled protocols it holds, in the select's order", () => {
    expect(protocolChoices(PROTOCOL_TABLE).map((c) => c.value)).toEqual(["sftp", "ftps", "ftps_implicit", "ftp", "s3", "webdavs", "webdav"]);
    expect(protocolChoices(PROTOCOL_TABLE.filter((r) => r.protocol !== "s3")).map((c) => c.value)).not.toContain("s3");
    expect(protocolChoices([])).toEqual([]);
    // Quick connect offers the same protocols under short labels.
    expect(quickChoices(PROTOCOL_TABLE).map((c) => c.label)).toEqual(["SFTP", "FTPS", "FTPS (implicit)", "FTP", "S3", "WebDAV", "WebDAV (HTTP)"]);
    expect(quickChoices(PROTOCOL_TABLE.filter((r) => r.protocol !== "s3")).map((c) => c.value)).not.toContain("s3");
  });
  it("takes ports, logins and encryption from the rows", () => {
    expect(defaultPort(changed, "ftps")).toBe(2121);
    expect(changeProtocol(changed, site({ port: 22 }), "ftps").port).toBe(2121);
    expect(validate(changed, site({ host: "h", username: "u", protocol: "ftps", auth: { type: "agent" } }))).toEqual({});
    expect(validate(PROTOCOL_TABLE, site({ host: "h", username: "u", protocol: "ftps", auth: { type: "agent" } }))).toEqual({ auth: "The SSH agent only works with SFTP." });
    expect(PROTOCOL_TABLE.filter((r) => isUnencrypted(PROTOCOL_TABLE, r.protocol) && r.protocol !== "device").map((r) => r.protocol)).toEqual(["ftp", "webdav"]);
    expect(isUnencrypted(changed, "webdav")).toBe(false);
  });
  it("shows the form's S3, WebDAV and proxy parts by family", () => {
    const picked = (rule: (t: typeof PROTOCOL_TABLE, p: string) => boolean) => PROTOCOL_TABLE.filter((r) => rule(PROTOCOL_TABLE, r.protocol)).map((r) => r.protocol);
    expect(picked(isS3)).toEqual(["s3"]);
    expect(picked(isWebDav)).toEqual(["webdavs", "webdav"]);
    expect(picked(offersProxy)).toEqual(["sftp", "ftp", "ftps", "ftps_implicit"]);
    // A new protocol of an existing family needs no change here.
    const more = [...PROTOCOL_TABLE, { ...PROTOCOL_TABLE[4], protocol: "r2" as Protocol }];
    expect(isS3(more, "r2")).toBe(true);
  });
});

describe("the site list", () => {
  const sites = [
    site({ name: "A", host: "a.example", username: "bob", folder: "Work", favorite: true }),
    site({ name: "B", host: "b.example", username: "Alice", folder: null, protocol: "ftps_implicit" }),
    site({ name: "C", host: "c.example", username: "carl", folder: " Work " }),
  ];
  it("groups favourites first, then folders in order of appearance", () => {
    expect(groupSites(sites, "").map((g) => [g.name, g.sites.map((s) => s.name)])).toEqual([
      ["★ Favorites", ["A"]],
      ["Work", ["A", "C"]],
      ["My Sites", ["B"]],
    ]);
  });
  it("searches name, host, user and folder without letter case", () => {
    expect(groupSites(sites, " ALICE ").flatMap((g) => g.sites.map((s) => s.name))).toEqual(["B"]);
    expect(groupSites(sites, "nobody")).toEqual([]);
  });
  it("describes each site", () => {
    expect(siteLine(sites[1])).toBe("FTPS implicit · b.example");
    expect(siteLine(site({ managed: true, protocol: "device", notes: null }))).toBe("Your computer");
    expect(siteLine(site({ managed: true, protocol: "sftp" }))).toBe("Department site");
  });
  it("normalises a listed site for the form without its secret flag", () => {
    const listed = { ...site({ name: "A" }), has_secret: true, passive_mode: undefined } as unknown as ListedSite;
    expect(normalise(listed)).not.toHaveProperty("has_secret");
    expect(normalise(listed).passive_mode).toBe(true);
  });
});

describe("site validation", () => {
  const cases: [Partial<ListedSite>, Record<string, string>][] = [
    [{ host: "h", username: "u" }, {}],
    [{ name: " ", host: "h", username: "u" }, { name: "Give the site a name." }],
    [{ host: "ftp://h", username: "u" }, { host: "Enter only the host name, without spaces, slashes or ftp://." }],
    [{ host: "h", username: "u", port: 70000 }, { port: "Port must be between 1 and 65535." }],
    [{ host: "h", username: "" }, { username: "Enter the user name." }],
    [{ host: "h", username: "u", web_url: "www.x" }, { web_url: "Start the website URL with http:// or https://." }],
    [{ host: "h", username: "u", protocol: "ftp", auth: { type: "key_file", path: "" } }, { auth: "Key files only work with SFTP.", keyPath: "Choose your private key file." }],
    [{ host: "h", username: "u", protocol: "ftps_implicit", proxy: { kind: "http", host: "p", port: 8080, username: null } }, { proxy: "Implicit FTPS cannot go through a proxy; use explicit FTPS." }],
  ];
  it.each(cases)("%j", (patch, expected) => {
    expect(validate(PROTOCOL_TABLE, site(patch))).toEqual(expected);
  });
});

describe("the rest of the site form", () => {
  it("keeps deleted files for 0 to 3650 days, empty is 0", () => {
    expect(["", "abc", "-4", "12", "99999"].map(keptDays)).toEqual([0, 0, 0, 12, 3650]);
  });
  it("starts a new proxy at its kind's port and keeps an existing one's host, port and user", () => {
    expect(chooseProxy(site({}), "http").proxy).toEqual({ kind: "http", host: "", port: 8080, username: null });
    expect(chooseProxy(site({}), "socks5").proxy?.port).toBe(1080);
    const had = site({ proxy: { kind: "http", host: "p", port: 3128, username: "u" } });
    expect(chooseProxy(had, "socks5").proxy).toEqual({ kind: "socks5", host: "p", port: 3128, username: "u" });
    expect(chooseProxy(had, null).proxy).toBeNull();
  });
  it("turns a jump host on with port 22, the site's user and the agent", () => {
    expect(chooseJump(site({ username: "bob" }), true).jump).toEqual({ host: "", port: 22, username: "bob", auth: { type: "agent" } });
    expect(validate(PROTOCOL_TABLE, chooseJump(site({ host: "h", username: "bob" }), true)).jump).toBe("Enter the jump host's address, port and user name.");
  });
  it("keeps a key path only for the key-file login", () => {
    expect(loginOf({ type: "key_file", path: "/k" }, "key_file")).toEqual({ type: "key_file", path: "/k" });
    expect(loginOf({ type: "password" }, "key_file")).toEqual({ type: "key_file", path: "" });
    expect(loginOf({ type: "key_file", path: "/k" }, "agent")).toEqual({ type: "agent" });
  });
  const hints: [string, string][] = [
    ["AUTH_HOSTKEY_UNKNOWN", "m Use Connect to review and trust the server's host key first."],
    ["AUTH_PASSWORD_REQUIRED", "m Enter the password above."],
    ["CONNECTION", "m Check the host name, port and your network or firewall."],
    ["AUTH_TLS", "m The server's TLS certificate could not be verified."],
    ["AUTH_FAILED", "m Check the user name and password."],
    ["TIMEOUT", "m"],
  ];
  it.each(hints)("a failed test with %s adds its hint", (code, text) => {
    expect(testFailure(code, "m")).toBe(text);
  });
});

describe("the message log's lines", () => {
  const rec = (seq: number, level: string, message: string) => ({ seq, ts: seq * 1000, level, target: "t", message });
  it("filters by minimum level and search, keeping the newest", () => {
    const logs = [rec(1, "debug", "a"), rec(2, "info", "Alpha"), rec(3, "error", "beta")];
    expect(shownLines(logs, "", "info").map((r) => r.seq)).toEqual([2, 3]);
    expect(shownLines(logs, "", "all").map((r) => r.seq)).toEqual([1, 2, 3]);
    expect(shownLines(logs, " ALP", "all").map((r) => r.seq)).toEqual([2]);
    const many = Array.from({ length: 4500 }, (_, i) => rec(i, "info", "x"));
    const shown = shownLines(many, "", "all");
    expect([shown.length, shown[0].seq]).toEqual([SHOWN_LIMIT, 2500]);
    expect(copyText([rec(2, "warn", "m")])).toBe("1970-01-01T00:00:02.000Z WARN m");
  });
});

describe("settings number fields", () => {
  it.each([["0", 1], ["500", 100], ["", 1], ["abc", 1], ["7", 7]])("%s in 1..100 gives %i", (text, n) => {
    expect(boundedNumber(text, 1, 100)).toBe(n);
  });
});

describe("saving the settings dialog", () => {
  const stored = { theme: "light", maxConcurrent: 3, aiConnections: [], aiActive: null, orgServerUrl: null } as unknown as Settings;
  it("keeps an AI connection and the organisation server saved while the dialog was open", () => {
    const work = { ...stored, theme: "dark", maxConcurrent: 9 } as Settings;
    const now = { ...stored, aiConnections: [{ id: "a", name: "A", provider: "anthropic", baseUrl: "https://x", model: "m" }], aiActive: "a", orgServerUrl: "https://org" } as unknown as Settings;
    expect(settingsToSave(work, now)).toMatchObject({ theme: "dark", maxConcurrent: 9, aiActive: "a", orgServerUrl: "https://org", aiConnections: now.aiConnections });
    expect(settingsToSave(work, null)).toBe(work);
  });
});
