// Files handed to the program: taken when the layout is first shown, whenever the page becomes
// visible again and when a later start of the program hands some over; any there open the
// shared-file upload dialog.
import { api } from "../api";
import { appStore } from "./useApp";

export function takeSharedFilesWhenShown(): () => void {
  const take = () => {
    api.takeSharedFiles().then(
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
  const listening = api.onSharedFiles(take);
  return () => {
    document.removeEventListener("visibilitychange", onVisible);
    void listening.then((stop) => stop());
  };
}
