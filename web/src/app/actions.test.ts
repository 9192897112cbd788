import { describe, expect, it, vi } from "vitest";
import { runAction, type ActionContext } from "./actions";
import { TabStore } from "./tabStore";

function setup(count = 3) {
  const store = new TabStore(() => ({ wrapDefault: true, rulerDefault: false }));
  for (let i = 1; i < count; i++) store.newTab();
  store.activateTab(store.tabs[0].id);
  let zoom = 1;
  const ctx = {
    store,
    zoom: () => zoom,
    setZoom: vi.fn((z: number) => void (zoom = z)),
    setTheme: vi.fn(),
    exportActive: vi.fn(),
    formatMarkdown: vi.fn(),
    closeTab: vi.fn(),
    reopenLastTab: vi.fn(),
    openFileDialog: vi.fn(),
    openOpenPath: vi.fn(),
    openGotoLine: vi.fn(),
    openFind: vi.fn(),
    focusReplace: vi.fn(),
    usesDiskSearch: vi.fn(() => false),
    editorFind: vi.fn(() => true),
    findNavigate: vi.fn(),
    openSettings: vi.fn(),
    checkForUpdates: vi.fn(),
    save: vi.fn(),
    saveAs: vi.fn(),
    newWindow: vi.fn(),
    focusEditor: vi.fn(),
    scrollTop: () => 42,
  } satisfies ActionContext;
  const activeIndex = () => store.tabs.findIndex((t) => t.id === store.activeId);
  return { store, ctx, activeIndex };
}

describe("runAction routing", () => {
  it.each([
    ["export-pdf", "exportActive", ["pdf"]],
    ["export-png", "exportActive", ["png"]],
    ["set-theme-light", "setTheme", ["light"]],
    ["set-theme-system", "setTheme", ["system"]],
    ["reopen-last-tab", "reopenLastTab", []],
    ["open-file", "openFileDialog", []],
    ["open-path", "openOpenPath", []],
    ["goto-line", "openGotoLine", []],
    ["find", "openFind", []],
    ["settings", "openSettings", ["fonts"]],
    ["keyboard-shortcuts", "openSettings", ["shortcuts"]],
    ["check-for-updates", "checkForUpdates", []],
    ["save", "save", []],
    ["save-as", "saveAs", []],
    ["new-window", "newWindow", []],
    ["find-next", "findNavigate", ["next"]],
    ["find-previous", "editorFind", ["previous"]],
    ["find-replace", "focusReplace", []],
  ] as const)("%s → %s", (id, handler, args) => {
    const { ctx } = setup();
    runAction(id, ctx);
    expect(ctx[handler]).toHaveBeenCalledWith(...args);
  });

  it("close-tab closes the active tab", () => {
    const { ctx, store } = setup();
    runAction("close-tab", ctx);
    expect(ctx.closeTab).toHaveBeenCalledWith(store.tabs[0].id);
  });

  it("unknown ids and an unknown theme do nothing", () => {
    const { ctx, store } = setup();
    const before = store.getSnapshot();
    runAction("set-theme-purple", ctx);
    runAction("fly", ctx);
    expect(ctx.setTheme).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toBe(before);
  });

  it("find next uses the editor only without the on-disk search", () => {
    const { ctx } = setup();
    ctx.usesDiskSearch.mockReturnValue(true);
    runAction("find-next", ctx);
    expect(ctx.editorFind).not.toHaveBeenCalled();
    expect(ctx.findNavigate).toHaveBeenCalledWith("next");
  });

  it.each([
    ["next-tab", 0, 1],
    ["next-tab", 2, 0],
    ["previous-tab", 0, 2],
    ["tab-2", 0, 1],
    ["tab-5", 0, 0],
    ["last-tab", 0, 2],
  ])("%s from position %d activates %d", (id, from, to) => {
    const { ctx, store, activeIndex } = setup(3);
    store.activateTab(store.tabs[from].id);
    runAction(id, ctx);
    expect(activeIndex()).toBe(to);
  });

  it("tab navigation with one tab does nothing and keeps the scroll of the tab left", () => {
    const { ctx, store, activeIndex } = setup(1);
    runAction("last-tab", ctx);
    runAction("next-tab", ctx);
    expect(activeIndex()).toBe(0);
    const two = setup(2);
    runAction("next-tab", two.ctx);
    expect(two.store.tabs[0].scrollTop).toBe(42);
    expect(store.tabs).toHaveLength(1);
  });

  it("view toggles follow the mode rules", () => {
    const { ctx, store } = setup(1);
    const id = store.tabs[0].id;
    runAction("toggle-preview", ctx);
    expect(store.tab(id)!.previewMode).toBe(false);
    runAction("toggle-mode", ctx);
    expect(store.tab(id)!.mode).toBe("markdown");
    runAction("toggle-preview", ctx);
    expect(store.tab(id)!.previewMode).toBe(true);
    runAction("toggle-mode", ctx);
    expect(store.tab(id)!.mode).toBe("plaintext");
    store.updateTab(id, { mode: "code" });
    runAction("toggle-mode", ctx);
    expect(store.tab(id)!.mode).toBe("code");
    runAction("toggle-word-wrap", ctx);
    runAction("toggle-ruler", ctx);
    expect([store.tab(id)!.lineWrap, store.tab(id)!.ruler]).toEqual([false, true]);
  });

  it("zoom steps by a tenth", () => {
    const { ctx } = setup();
    runAction("zoom-in", ctx);
    expect(ctx.setZoom).toHaveBeenLastCalledWith(1.1);
    runAction("zoom-reset", ctx);
    expect(ctx.setZoom).toHaveBeenLastCalledWith(1);
    runAction("zoom-out", ctx);
    expect(ctx.setZoom).toHaveBeenLastCalledWith(0.9);
  });

  it("formatting reaches the editor only in an editable Markdown tab", () => {
    const { ctx, store } = setup(1);
    const id = store.tabs[0].id;
    runAction("bold", ctx);
    store.updateTab(id, { mode: "markdown", previewMode: true });
    runAction("bold", ctx);
    store.updateTab(id, { previewMode: false, loading: true });
    runAction("bold", ctx);
    expect(ctx.formatMarkdown).not.toHaveBeenCalled();
    store.updateTab(id, { loading: false });
    runAction("bold", ctx);
    expect(ctx.formatMarkdown).toHaveBeenCalledWith("bold");
  });

  it("new-tab appends, activates and gives the keyboard to the editor", () => {
    const { ctx, store, activeIndex } = setup(2);
    runAction("new-tab", ctx);
    expect(store.tabs).toHaveLength(3);
    expect(activeIndex()).toBe(2);
    expect(ctx.focusEditor).toHaveBeenCalledTimes(1);
  });
});

describe("TabStore", () => {
  it("removing the only tab leaves a fresh untitled one; a removed active tab hands over to the last", () => {
    const { store } = setup(1);
    const only = store.tabs[0].id;
    store.removeTab(only);
    expect(store.tabs).toHaveLength(1);
    expect(store.tabs[0].id).not.toBe(only);
    store.newTab();
    store.newTab();
    store.activateTab(store.tabs[0].id);
    store.removeTab(store.tabs[0].id);
    expect(store.activeId).toBe(store.tabs[store.tabs.length - 1].id);
  });

  it("path updates reach every tab of the file but not a placeholder", () => {
    const { store } = setup(3);
    const [a, b, c] = store.tabs;
    store.updateTab(a.id, { path: "/x/log.txt" });
    store.updateTab(b.id, { path: "/x/./log.txt" });
    store.updateTab(c.id, { path: "/x/log.txt", placeholder: "not-found" });
    store.updateTabsByPath("/x/log.txt", { indexingPercent: 40 });
    expect(store.tabs.map((t) => t.indexingPercent)).toEqual([40, 40, null]);
  });

  it("the closed-tab stack keeps the newest 20", () => {
    const { store } = setup(1);
    for (let i = 0; i < 25; i++) store.pushClosed({ ...store.tabs[0], title: `t${i}` });
    expect(store.closed).toHaveLength(20);
    expect(store.popClosed()!.title).toBe("t24");
  });
});
