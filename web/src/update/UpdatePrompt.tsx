// The update prompt: the leading element of the toast stack while an update is offered,
// downloading, restarting or failed. No close button and no timer: its buttons lead on.
import { useSyncExternalStore } from "react";
import { downloadPercent, type UpdateController, type UpdatePhase } from "./controller";

export function useUpdatePhase(controller: UpdateController): UpdatePhase {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot);
}

interface Action {
  label: string;
  primary?: boolean;
  run: () => void;
}

function message(state: Exclude<UpdatePhase, { phase: "idle" }>): string {
  const { version } = state.update;
  switch (state.phase) {
    case "available":
      return `Quorlix ${version} is available`;
    case "downloading": {
      const percent = downloadPercent(state.downloaded, state.total);
      return percent === null ? `Downloading Quorlix ${version}…` : `Downloading Quorlix ${version}… ${percent}%`;
    }
    case "restarting":
      return `Restarting to finish updating to Quorlix ${version}…`;
    case "error":
      return state.message;
  }
}

export function UpdatePrompt({ controller }: { controller: UpdateController }) {
  const state = useUpdatePhase(controller);
  if (state.phase === "idle") return null;
  const failed = state.phase === "error";
  const actions: Action[] = [];
  if (state.phase === "available") {
    actions.push({ label: "Update and restart", primary: true, run: () => void controller.install() });
    actions.push({ label: "Later", run: controller.later });
    if (state.update.notes !== null) actions.push({ label: "Release notes", run: () => void controller.showReleaseNotes() });
  } else if (failed) {
    actions.push({ label: "Try again", primary: true, run: () => void controller.install() });
    actions.push({ label: "Later", run: controller.later });
  }
  const percent = state.phase === "downloading" ? downloadPercent(state.downloaded, state.total) : null;
  return (
    <div
      className={`quorlix-toast quorlix-toast-update${failed ? " quorlix-toast-error" : ""}`}
      role={failed ? "alert" : "status"}
      aria-label="Software update"
    >
      <div className="quorlix-toast-update-content">
        <div className="quorlix-toast-message">{message(state)}</div>
        {state.phase === "downloading" && (
          // Without a value the bar is indeterminate: the size is not known yet.
          <progress
            className="quorlix-toast-progress"
            max={100}
            value={percent ?? undefined}
            aria-label={`Downloading Quorlix ${state.update.version}`}
          />
        )}
        {actions.length > 0 && (
          <div className="quorlix-toast-actions">
            {actions.map((a) => (
              <button
                key={a.label}
                type="button"
                className={a.primary ? "quorlix-toast-btn quorlix-toast-btn-primary" : "quorlix-toast-btn"}
                onClick={a.run}
              >
                {a.label}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
