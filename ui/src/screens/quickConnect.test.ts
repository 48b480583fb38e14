import { describe, expect, it } from "vitest";
import { quickSite, readQuickFields, type QuickFields } from "./quickConnect";
import { PROTOCOL_TABLE } from "../store/testProtocols";

const form = (patch: Partial<QuickFields>): QuickFields => ({ protocol: "sftp", host: "", port: "", username: "", ...patch });

describe("quick connect reads the form", () => {
  it.each<[string, Partial<QuickFields>, unknown]>([
    ["a host and user over SFTP on its default port", { host: " files.test ", username: "ann" }, { protocol: "sftp", host: "files.test", port: 22, username: "ann" }],
    ["an sftp address with a user part and a port, whatever the form says", { protocol: "ftp", host: "SFTP://bob%40home:secret@h.test:2222/x", username: "ann", port: "21" }, { protocol: "sftp", host: "h.test", port: 2222, username: "bob@home" }],
    ["an ftp address without a user: anonymous", { host: "ftp://h.test" }, { protocol: "ftp", host: "h.test", port: 21, username: "" }],
    ["the implicit-TLS default port", { protocol: "ftps_implicit", host: "h.test" }, { protocol: "ftps_implicit", host: "h.test", port: 990, username: "" }],
    ["an empty host", { host: "  ", username: "ann" }, { error: "Enter a host to connect to." }],
    ["a port out of range", { host: "h.test", username: "ann", port: "70000" }, { error: "Port must be between 1 and 65535." }],
    ["port 0", { host: "h.test", username: "ann", port: "0" }, { error: "Port must be between 1 and 65535." }],
    ["SFTP without a user", { host: "h.test" }, { error: "Enter a user name for SFTP." }],
  ])("%s", (_name, fields, expected) => {
    expect(readQuickFields(PROTOCOL_TABLE, form(fields))).toEqual(expected);
  });

  it("names the site after user and host, asks for the password, and reuses a found site's id", () => {
    const site = quickSite(PROTOCOL_TABLE, { protocol: "sftp", host: "h.test", port: 22, username: "ann" }, undefined);
    expect(site).toMatchObject({ id: "", name: "ann@h.test", folder: "Quick Connect", auth: { type: "ask" }, passive_mode: true, favorite: false });
    const again = quickSite(PROTOCOL_TABLE, { protocol: "ftp", host: "h.test", port: 21, username: "" }, { ...site, id: "s-1" });
    expect(again).toMatchObject({ id: "s-1", name: "h.test", auth: { type: "anonymous" } });
  });
});
