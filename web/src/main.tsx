import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { internals, invoke } from "./native/bridge";

// A first page: shows that the bridge answers. The real editor replaces it.
function App() {
  const [status, setStatus] = useState("connecting…");
  useEffect(() => {
    const label = internals().metadata.currentWindow.label;
    console.log(`[Quorlix] page ready in window ${label}`);
    invoke("detect_language", { path: "notes.md" })
      .then((r) => {
        console.log("[Quorlix] back end answered", JSON.stringify(r));
        setStatus("connected");
      })
      .catch((e) => {
        console.log(`[Quorlix] back end answered with an error: ${String(e)}`);
        setStatus("connected");
      });
  }, []);
  return (
    <main id="quorlix-app" data-status={status}>
      <h1>Quorlix</h1>
      <p id="quorlix-status">{status}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
