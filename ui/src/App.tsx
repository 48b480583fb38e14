// The page's root: the main window, once the program has said which platform it runs on (the Site
// Manager names the platform's credential store; the start-up self-check reads the version). Every
// text from the back end is rendered as text (React escapes it), never as HTML.
import { useEffect, useState } from "react";
import { api, type AppInfo } from "./api";
import { MainWindow } from "./screens/MainWindow";

export { PRODUCT_NAME } from "./product";

export function App() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    api.appInfo().then(setInfo, () => setInfo({ version: "", platform: "unknown", data_dir: "", protocols: [] }));
  }, []);
  return <MainWindow platform={info?.platform ?? ""} version={info?.version ?? null} />;
}
