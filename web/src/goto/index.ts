export { parseGoToLine, goToLineHint } from "./parse";
export type { GoToTarget } from "./parse";
export { GoToLineField } from "./GoToLineField";
export type { GoToLineFieldProps } from "./GoToLineField";
export { OpenPathField, commonPrefix } from "./OpenPathField";
export type { OpenPathFieldProps } from "./OpenPathField";
