// The update state in words, and the hook through which a screen follows it: {state "off"} at
// first, then the answer of update_status (a failure leaves "off"), then every "update-status".
import { useEffect, useState } from "react";

import type { UpdateStatus } from "../api";
import { sizeText } from "../format";
import { appStore } from "./useApp";

export function updateStatusText(status: UpdateStatus): string {
  switch (status.state) {
    case "off":
      return "Automatic updates are not set up yet.";
    case "checking":
      return "Checking…";
    case "up_to_date":
      return "You have the latest version.";
    case "downloading":
      return `Downloading ${status.version}… ${sizeText(status.downloaded)}${status.total != null ? ` of ${sizeText(status.total)}` : ""}`;
    case "installed":
      return `Version ${status.version} is installed. Restart to start using it.`;
    case "failed":
      return `Couldn’t check: ${status.message}`;
  }
}

// What the update slot shows: nothing unless an update is installed; the dialog until its version is
// put off with "Later"; then the banner. A newer installed version asks again.
export function updatePrompt(status: UpdateStatus, putOff: string | null): "none" | "dialog" | "banner" {
  if (status.state !== "installed") return "none";
  return putOff === status.version ? "banner" : "dialog";
}

export function useUpdateStatus(): [UpdateStatus, (status: UpdateStatus) => void] {
  const [status, setStatus] = useState<UpdateStatus>({ state: "off" });
  useEffect(() => {
    let live = true;
    appStore.getState().updateStatus().then(
      (s) => live && setStatus(s),
      () => {},
    );
    const listening = appStore.getState().onUpdateStatus((s) => live && setStatus(s));
    return () => {
      live = false;
      void listening.then((stop) => stop());
    };
  }, []);
  return [status, setStatus];
}
