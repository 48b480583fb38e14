// The first screen: the program's name and what the back end says about itself.
// Every text from the back end is rendered as text (React escapes it), never as HTML.
import { useEffect, useState } from "react";
import { api, type AppInfo } from "./api";
import { errorText } from "./errors";

export const PRODUCT_NAME = "ZAV Courier";

type Loaded = { state: "loading" } | { state: "ready"; info: AppInfo } | { state: "failed"; error: string };

export function App() {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });

  useEffect(() => {
    let live = true;
    api
      .appInfo()
      .then((info) => live && setLoaded({ state: "ready", info }))
      .catch((err: unknown) => live && setLoaded({ state: "failed", error: errorText(err) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app" data-app-info={loaded.state}>
      <h1>{PRODUCT_NAME}</h1>
      {loaded.state === "loading" && <p>Starting…</p>}
      {loaded.state === "failed" && (
        <p className="error" data-field="error">
          {loaded.error}
        </p>
      )}
      {loaded.state === "ready" && (
        <dl className="about">
          <dt>Version</dt>
          <dd data-field="version">{loaded.info.version}</dd>
          <dt>Platform</dt>
          <dd data-field="platform">{loaded.info.platform}</dd>
          <dt>Data folder</dt>
          <dd data-field="data_dir">{loaded.info.data_dir}</dd>
        </dl>
      )}
    </main>
  );
}
