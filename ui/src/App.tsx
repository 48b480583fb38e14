// The page's root: in the window labelled "editor" the editor (loaded on its own, so the main window
// never loads the code component); elsewhere the main window, once the program has said which
// platform it runs on (the Site Manager names the platform's credential store; the start-up
// self-check reads the version). Every text from the back end is rendered as text (React escapes
// it), never as HTML.
import { lazy, Suspense, useEffect, useState } from "react";
import type { AppInfo } from "./api";
import { MainWindow } from "./screens/MainWindow";
import { appStore } from "./screens/useApp";

const EditorWindow = lazy(() => import("./editor/EditorWindow").then((m) => ({ default: m.EditorWindow })));

export { PRODUCT_NAME } from "./product";

declare global {
  interface Window {
    __zavWindowLabel?: string; // set by the desktop shell before the page runs
  }
}

export function App() {
  if (typeof window !== "undefined" && window.__zavWindowLabel === "editor")
    return (
      <Suspense fallback={null}>
        <EditorWindow />
      </Suspense>
    );
  return <MainWindowApp />;
}

function MainWindowApp() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    appStore.getState().appInfo().then(setInfo, () => setInfo({ version: "", platform: "unknown", data_dir: "", protocols: [] }));
  }, []);
  return <MainWindow platform={info?.platform ?? ""} version={info?.version ?? null} />;
}
