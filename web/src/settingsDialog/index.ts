export { SettingsDialog, settingsTabs } from "./SettingsDialog";
export type { SettingsDialogProps, SettingsTabId } from "./SettingsDialog";
export { fontChoices, fontModeRows, customFontValue } from "./FontsTab";
export { filesTabNote } from "./FilesTab";
