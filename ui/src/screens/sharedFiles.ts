// Files handed to the program: taken when the layout is first shown and whenever the page becomes
// visible again; any there open the shared-file upload dialog. (This program is handed none: the
// command answers an empty list here.)
import { appStore } from "./useApp";

export function takeSharedFilesWhenShown(): () => void {
  const take = () => {
    appStore.getState().takeSharedFiles().then(
      (files) => {
        if (files.length > 0) appStore.getState().openTool({ kind: "shareUpload", files });
      },
      () => undefined, // nothing handed over this time; the next showing asks again
    );
  };
  const onVisible = () => {
    if (document.visibilityState === "visible") take();
  };
  take();
  document.addEventListener("visibilitychange", onVisible);
  return () => {
    document.removeEventListener("visibilitychange", onVisible);
  };
}
