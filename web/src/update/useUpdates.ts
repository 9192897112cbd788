// A window's update controller for the life of its page: checking on its own while `autoCheck`
// holds, and following cancelled restarts.
import { useEffect, useRef } from "react";
import { UpdateController, type UpdateControllerDeps } from "./controller";

export function useUpdates(deps: Pick<UpdateControllerDeps, "showToast" | "askChoice">, autoCheck: boolean): UpdateController {
  const ref = useRef<UpdateController | null>(null);
  if (!ref.current) ref.current = new UpdateController({ showToast: deps.showToast, askChoice: deps.askChoice });
  const updates = ref.current;
  useEffect(() => updates.setAutoCheck(autoCheck), [updates, autoCheck]);
  useEffect(() => {
    const stop = updates.followRestartCancelled();
    return () => {
      stop();
      updates.dispose();
    };
  }, [updates]);
  return updates;
}
