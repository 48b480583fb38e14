// One wrapper per back-end command; screens call these and never name a command themselves.
import { invoke } from "./bridge";

export interface AppInfo {
  version: string;
  platform: string;
  data_dir: string;
}

export const api = {
  appInfo: () => invoke<AppInfo>("app_info"),
};
