// The window's fields and dialog that open over the editor: Go to Line and Open Path (opening one
// closes the other; each counts its open requests so a second request focuses it again), and the
// settings dialog with the tab it was asked to show.
import { useMemo, useState } from "react";

export type SettingsTabRequest = "fonts" | "shortcuts";

export interface OverlayState {
  gotoRequest: number | null;
  openPathRequest: number | null;
  settingsTab: SettingsTabRequest | null;
}

export interface OverlayControls {
  openGotoLine(): void;
  closeGotoLine(): void;
  openOpenPath(): void;
  closeOpenPath(): void;
  openSettings(tab: SettingsTabRequest): void;
  closeSettings(): void;
}

export function useOverlays(): [OverlayState, OverlayControls] {
  const [gotoRequest, setGotoRequest] = useState<number | null>(null);
  const [openPathRequest, setOpenPathRequest] = useState<number | null>(null);
  const [settingsTab, setSettingsTab] = useState<SettingsTabRequest | null>(null);
  const controls = useMemo<OverlayControls>(
    () => ({
      openGotoLine: () => {
        setOpenPathRequest(null);
        setGotoRequest((n) => (n ?? 0) + 1);
      },
      closeGotoLine: () => setGotoRequest(null),
      openOpenPath: () => {
        setGotoRequest(null);
        setOpenPathRequest((n) => (n ?? 0) + 1);
      },
      closeOpenPath: () => setOpenPathRequest(null),
      openSettings: (tab) => setSettingsTab(tab),
      closeSettings: () => setSettingsTab(null),
    }),
    [],
  );
  return [{ gotoRequest, openPathRequest, settingsTab }, controls];
}
