import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles";
import { App } from "./app";
import { initSettingsStore, initTheme, syncThemeMenu } from "./settings";

// Before the first render: the stored theme, its menu check mark, and the settings store
// following other windows.
const theme = initTheme();
syncThemeMenu(theme);
initSettingsStore();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
