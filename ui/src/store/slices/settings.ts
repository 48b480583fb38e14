// The program's settings and facts: saving the settings, what the program is, the hosts whose keys
// are trusted, and the saved sites kept in step between devices.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const SETTINGS_CALLS = [
  "appInfo",
  "saveSettings",
  "listKnownHosts",
  "forgetHost",
  "siteSyncHasPassphrase",
  "siteSyncSetPassphrase",
  "siteSyncNow",
] as const satisfies Calls;

export type SettingsSlice = Pick<AppStore, (typeof SETTINGS_CALLS)[number]>;

export const settingsSlice: Slice<SettingsSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, SETTINGS_CALLS);
