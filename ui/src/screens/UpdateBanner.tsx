// The update slot at the top of the window: nothing unless an update is installed; then a dialog
// offering to restart, and after "Later" (or closing it) a banner with the same offer. A newer
// installed version that was not put off opens the dialog again; putting off lasts for the page's life.
import { useState } from "react";

import { errorText } from "../errors";
import { PRODUCT_NAME } from "../product";
import { Dialog } from "./Dialog";
import { appStore } from "./useApp";
import { updatePrompt, useUpdateStatus } from "./updates";

function DownArrow() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M12 5v14M5 12l7 7 7-7" />
    </svg>
  );
}

export function UpdateBanner() {
  const [status] = useUpdateStatus();
  const [putOff, setPutOff] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const shown = updatePrompt(status, putOff);
  if (status.state !== "installed" || shown === "none") return null;

  const restart = async () => {
    setBusy(true);
    try {
      await appStore.getState().updateRestart();
    } catch (err) {
      setBusy(false);
      appStore.getState().toast("error", "Could not " + "restart" + ": " + errorText(err));
    }
  };
  const restartButton = (
    <button type="button" className="primary" disabled={busy} onClick={() => void restart()}>
      {busy ? "Restarting…" : "Restart now"}
    </button>
  );

  if (shown === "dialog")
    return (
      <Dialog
        title="Update installed"
        width={440}
        onClose={() => setPutOff(status.version)}
        footer={
          <>
            <button type="button" disabled={busy} onClick={() => setPutOff(status.version)}>
              Later
            </button>
            {restartButton}
          </>
        }
      >
        <p>
          <b>
            {PRODUCT_NAME} {status.version}
          </b>{" "}
          has been installed. Restart the app to start using it.
        </p>
        {status.notes && <p className="muted">{status.notes}</p>}
      </Dialog>
    );
  return (
    <div className="update-banner" role="status">
      <DownArrow />
      <span>
        {PRODUCT_NAME} {status.version} is installed. Restart to start using it.
      </span>
      {restartButton}
    </div>
  );
}
