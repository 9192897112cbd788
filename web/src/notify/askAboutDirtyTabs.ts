import type { UnsavedAnswer } from "./center";

export interface DirtyTabLike {
  id: string;
  title: string;
  dirty: boolean;
}

export interface AskAboutDirtyTabsOptions<T> {
  onBeforeAsk?: (tab: T) => void;
  onResolved?: (tab: T) => void;
}

/**
 * Asks about every dirty tab of the snapshot in tab order; "proceed" once each is saved or
 * discarded, "cancel" as soon as one is cancelled, fails to save, or was edited while saving.
 */
export async function askAboutDirtyTabs<T extends DirtyTabLike>(
  tabs: readonly T[],
  ask: (title: string) => Promise<UnsavedAnswer>,
  save: (id: string) => Promise<boolean>,
  isStillDirty: (id: string) => boolean,
  options: AskAboutDirtyTabsOptions<T> = {},
): Promise<"proceed" | "cancel"> {
  for (const tab of tabs.filter((t) => t.dirty)) {
    options.onBeforeAsk?.(tab);
    const answer = await ask(tab.title);
    if (answer === "cancel") return "cancel";
    if (answer === "save") {
      const saved = await save(tab.id);
      if (!saved || isStillDirty(tab.id)) return "cancel";
    }
    options.onResolved?.(tab);
  }
  return "proceed";
}
