// The page's root: the main window, once the program has said which platform it runs on (the
// Site Manager names the platform's credential store). Every text from the back end is rendered as
// text (React escapes it), never as HTML.
import { useEffect, useState } from "react";
import { api } from "./api";
import { MainWindow } from "./screens/MainWindow";

export { PRODUCT_NAME } from "./product";

export function App() {
  const [platform, setPlatform] = useState("");
  useEffect(() => {
    api.appInfo().then(
      (info) => setPlatform(info.platform),
      () => setPlatform("unknown"),
    );
  }, []);
  return <MainWindow platform={platform} />;
}
