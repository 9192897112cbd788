// The window's tab list and active tab. Reads are always of the current values, so operations
// that awaited a native command address tabs by id and find closed ones simply gone.
import { isPristine, moveItem, newTabDoc, normalizePath, type TabDoc } from "./tabs";

export const closedTabLimit = 20;
/** How often held changes reach the subscribers. */
export const heldNotifyMs = 100;

export interface TabSnapshot {
  tabs: readonly TabDoc[];
  activeId: string;
}

export class TabStore {
  private snapshot: TabSnapshot;
  private readonly subscribers = new Set<() => void>();
  private counter = 0;
  private holds = 0;
  private pending = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Newest first. */
  closed: TabDoc[] = [];
  /** Each tab's normalized path, kept while the tab record lives: a lookup by path among a
   *  thousand tabs then normalizes only the path asked for. */
  private readonly normalized = new WeakMap<TabDoc, string>();
  /** Edits typed into the editor, per tab id. */
  readonly editSeq = new Map<string, number>();

  constructor(private readonly defaults: () => { wrapDefault: boolean; rulerDefault: boolean }) {
    const first = this.newTabDoc();
    this.snapshot = { tabs: [first], activeId: first.id };
  }

  getSnapshot = (): TabSnapshot => this.snapshot;

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  get tabs(): readonly TabDoc[] {
    return this.snapshot.tabs;
  }

  get activeId(): string {
    return this.snapshot.activeId;
  }

  private set(tabs: readonly TabDoc[], activeId: string = this.snapshot.activeId): void {
    this.snapshot = { tabs, activeId };
    if (this.holds > 0) {
      this.pending = true;
      this.timer ??= setTimeout(() => {
        this.timer = null;
        this.notify();
      }, heldNotifyMs);
      return;
    }
    this.notify();
  }

  private notify(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = false;
    for (const callback of [...this.subscribers]) callback();
  }

  /** While held, changes are still read at once but reach the subscribers (the tab strip, the
   *  session's report) at most every `heldNotifyMs`, and once more when the last hold ends: a batch
   *  of a thousand files renders the strip a few times, not twice per file. Answers the release. */
  hold(): () => void {
    this.holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holds -= 1;
      if (this.holds === 0 && this.pending) this.notify();
    };
  }

  /** A further hold only while one is taken, for work a held batch started; else a no-op release. */
  extendHold(): () => void {
    return this.holds > 0 ? this.hold() : () => {};
  }

  nextId(): string {
    this.counter += 1;
    return `doc-${this.counter}`;
  }

  newTabDoc(): TabDoc {
    return newTabDoc(this.nextId(), this.defaults());
  }

  /** The tab whose id is active, or the first tab when none matches. */
  activeTab(): TabDoc | undefined {
    return this.tabs.find((t) => t.id === this.activeId) ?? this.tabs[0];
  }

  tab(id: string): TabDoc | undefined {
    return this.tabs.find((t) => t.id === id);
  }

  newTab(): TabDoc {
    const tab = this.newTabDoc();
    this.set([...this.tabs, tab], tab.id);
    return tab;
  }

  appendTab(tab: TabDoc, activate = true): void {
    this.set([...this.tabs, tab], activate ? tab.id : this.activeId);
  }

  /** `scrollTop` is the editor's scroll position, kept in the tab being left. */
  activateTab(id: string, scrollTop?: number): void {
    const current = this.activeTab();
    if (current?.id === id || !this.tab(id)) return;
    const tabs = scrollTop === undefined || !current ? this.tabs : this.tabs.map((t) => (t.id === current.id ? { ...t, scrollTop } : t));
    this.set(tabs, id);
  }

  updateTab(id: string, patch: Partial<TabDoc>): void {
    const tab = this.tab(id);
    if (!tab) return;
    // A followed log reports its count, size and cursor several times a second: a patch that
    // changes nothing draws nothing again.
    if (Object.entries(patch).every(([k, v]) => Object.is(tab[k as keyof TabDoc], v))) return;
    this.set(this.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)));
  }

  updateActiveTab(patch: Partial<TabDoc>): void {
    const active = this.activeTab();
    if (active) this.updateTab(active.id, patch);
  }

  /** Whether the tab shows the file at `path`, as `sameFile` tells. */
  isFileOf(tab: TabDoc, path: string, normalizedPath: string = normalizePath(path)): boolean {
    if (tab.path === null) return false;
    if (tab.path === path) return true;
    let key = this.normalized.get(tab);
    if (key === undefined) {
      key = normalizePath(tab.path);
      this.normalized.set(tab, key);
    }
    return key === normalizedPath;
  }

  updateTabsByPath(path: string, patch: Partial<TabDoc>): void {
    const key = normalizePath(path);
    const hit = (t: TabDoc) => t.placeholder === null && this.isFileOf(t, path, key);
    if (!this.tabs.some(hit)) return;
    this.set(this.tabs.map((t) => (hit(t) ? { ...t, ...patch } : t)));
  }

  moveTab(from: number, to: number): void {
    this.set(moveItem(this.tabs, from, to));
  }

  /** Drops the tab; the list is never left empty, and a removed active tab hands over to the last. */
  removeTab(id: string): void {
    const remaining = this.tabs.filter((t) => t.id !== id);
    if (remaining.length === this.tabs.length) return;
    if (remaining.length === 0) {
      const fresh = this.newTabDoc();
      this.set([fresh], fresh.id);
      return;
    }
    const wasActive = this.activeTab()?.id === id;
    this.set(remaining, wasActive ? remaining[remaining.length - 1].id : this.activeId);
  }

  /** A closing window removes its resolved tabs and may leave the list empty until it is destroyed. */
  removeTabForWindowClose(id: string): void {
    const remaining = this.tabs.filter((t) => t.id !== id);
    const wasActive = this.activeTab()?.id === id;
    this.set(remaining, wasActive && remaining.length ? remaining[remaining.length - 1].id : this.activeId);
  }

  /** Replaces the whole list (a failed window close leaves one fresh tab). */
  replaceAll(tabs: TabDoc[], activeId: string): void {
    this.set(tabs, activeId);
  }

  pushClosed(tab: TabDoc): void {
    this.closed = [tab, ...this.closed].slice(0, closedTabLimit);
  }

  popClosed(): TabDoc | undefined {
    const [first, ...rest] = this.closed;
    this.closed = rest;
    return first;
  }

  findOpenTab(path: string): TabDoc | undefined {
    const key = normalizePath(path);
    return this.tabs.find((t) => t.placeholder === null && this.isFileOf(t, path, key));
  }

  countEdit(id: string): void {
    this.editSeq.set(id, (this.editSeq.get(id) ?? 0) + 1);
  }

  isSinglePristine(): boolean {
    return this.tabs.length === 1 && isPristine(this.tabs[0]);
  }
}
