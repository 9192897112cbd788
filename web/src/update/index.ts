export {
  UpdateController,
  autoCheckIntervalMs,
  downloadPercent,
  firstAutoCheckDelayMs,
  updateErrorText,
} from "./controller";
export type { UpdateControllerDeps, UpdateNative, UpdatePhase } from "./controller";
export { UpdatePrompt, useUpdatePhase } from "./UpdatePrompt";
export { useUpdates } from "./useUpdates";
