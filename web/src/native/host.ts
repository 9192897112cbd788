// The window and dialog services live in their own modules and are loaded each time they are
// needed, so the main script does not carry them; a failure to load reaches the caller.
export function currentWindow(): Promise<typeof import("./window")> {
  return import("./window");
}

export function dialogs(): Promise<typeof import("./dialog")> {
  return import("./dialog");
}
