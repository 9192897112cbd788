export { internals, invoke, listen, subscribeFor, currentWindowLabel, convertFileSrc } from "./bridge";
export type { HostInternals, HostEvent, Unlisten } from "./bridge";
export { MessageChannel } from "./channel";
export * from "./commands";
export * from "./events";
export { currentWindow, dialogs } from "./host";
export type * from "./types";
