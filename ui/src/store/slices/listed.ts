// The commands of the subjects whose slice lists what it hands on as it is, all together: the
// store's back end is made of them (backend.ts) and the test back end records them.
import { AI_CALLS } from "./ai";
import { FILE_CALLS } from "./files";
import { HISTORY_CALLS } from "./history";
import { ORG_CALLS } from "./org";
import { SCHEDULE_CALLS } from "./schedules";
import { SEARCH_CALLS } from "./search";
import { SETTINGS_CALLS } from "./settings";
import { SITE_CALLS } from "./sites";
import { SYNC_CALLS } from "./sync";
import { UPDATE_CALLS } from "./updates";
import { VERSION_CALLS } from "./versions";

export const LISTED_CALLS = [...ORG_CALLS, ...SITE_CALLS, ...SCHEDULE_CALLS, ...SYNC_CALLS, ...SEARCH_CALLS, ...UPDATE_CALLS, ...SETTINGS_CALLS, ...AI_CALLS, ...FILE_CALLS, ...VERSION_CALLS, ...HISTORY_CALLS] as const;
export type ListedCall = (typeof LISTED_CALLS)[number];
