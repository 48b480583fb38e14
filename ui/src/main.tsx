import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./app.css";
import { markPhone } from "./phone";
import { applyStoredTheme } from "./screens/theme";

applyStoredTheme();
markPhone();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
