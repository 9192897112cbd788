export { NotificationCenter, maxToasts, infoDurationMs } from "./center";
export type { Toast, ToastKind, Choice, ChoiceRequest, UnsavedAnswer, UnsavedQuestion, NotificationSnapshot } from "./center";
export { askAboutDirtyTabs } from "./askAboutDirtyTabs";
export type { DirtyTabLike, AskAboutDirtyTabsOptions } from "./askAboutDirtyTabs";
export { ToastStack, ChoiceDialog, UnsavedChangesDialog, useNotifications } from "./Notifications";
export { FocusHome, useFocusReturn } from "./focusReturn";
