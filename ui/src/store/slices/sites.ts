// Saved sites: saving, testing, copying, importing and exporting them, the back end telling of a
// change to them, and the questions a server asks while a site connects.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const SITE_CALLS = [
  "saveProfile",
  "deleteProfile",
  "duplicateProfile",
  "testConnection",
  "importProfiles",
  "exportProfiles",
  "onSitesChanged",
  "onAuthPrompt",
  "authPromptAnswer",
] as const satisfies Calls;

export type SitesSlice = Pick<AppStore, (typeof SITE_CALLS)[number]>;

export const sitesSlice: Slice<SitesSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, SITE_CALLS);
