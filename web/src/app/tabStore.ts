// The window's tab list and active tab. Reads are always of the current values, so operations
// that awaited a native command address tabs by id and find closed ones simply gone.
import { isPristine, moveItem, newTabDoc, sameFile, type TabDoc } from "./tabs";

export const closedTabLimit = 20;

export interface TabSnapshot {
  tabs: readonly TabDoc[];
  activeId: string;
}

export class TabStore {
  private snapshot: TabSnapshot;
  private readonly subscribers = new Set<() => void>();
  private counter = 0;
  /** Newest first. */
  closed: TabDoc[] = [];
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
    for (const callback of [...this.subscribers]) callback();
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
    if (!this.tab(id)) return;
    this.set(this.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)));
  }

  updateActiveTab(patch: Partial<TabDoc>): void {
    const active = this.activeTab();
    if (active) this.updateTab(active.id, patch);
  }

  updateTabsByPath(path: string, patch: Partial<TabDoc>): void {
    const hit = (t: TabDoc) => t.placeholder === null && t.path !== null && sameFile(t.path, path);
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
    return this.tabs.find((t) => t.placeholder === null && t.path !== null && sameFile(t.path, path));
  }

  countEdit(id: string): void {
    this.editSeq.set(id, (this.editSeq.get(id) ?? 0) + 1);
  }

  isSinglePristine(): boolean {
    return this.tabs.length === 1 && isPristine(this.tabs[0]);
  }
}
