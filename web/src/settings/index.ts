export * from "./store";
export * from "./theme";
