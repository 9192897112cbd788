import { describe, expect, it, vi } from "vitest";
import { actionForBinding, actionIds, defaultBindings, effectiveBindings, isKeyCode, parseBinding } from "../shortcuts";
import { SettingsStore, fontStack, loadSettings, storageKeys, type SettingsStorage } from "./store";

function memoryStorage(initial: Record<string, string> = {}): SettingsStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
  };
}

describe("settings normalisation", () => {
  const cases: [string, Record<string, string>, (s: ReturnType<typeof loadSettings>) => unknown, unknown][] = [
    ["a zoom of 7 loads as 3", { [storageKeys.zoom]: "7" }, (s) => s.zoom, 3],
    ["a zoom stored as text loads as 1", { [storageKeys.zoom]: '"2"' }, (s) => s.zoom, 1],
    ["a zoom of 0.1 loads as 0.5", { [storageKeys.zoom]: "0.1" }, (s) => s.zoom, 0.5],
    ["malformed JSON counts as absent", { [storageKeys.zoom]: "{" }, (s) => s.zoom, 1],
    ["a font size of 14.5 loads unrounded", { [storageKeys.fonts]: '{"code":{"size":14.5}}' }, (s) => s.fonts.code.size, 14.5],
    ["a font size of 99 loads as 40", { [storageKeys.fonts]: '{"code":{"size":99}}' }, (s) => s.fonts.code.size, 40],
    [
      "only the Markdown font stored",
      { [storageKeys.fonts]: '{"markdown":{"size":20}}' },
      (s) => s.fonts,
      {
        code: { family: "JetBrains Mono", size: 15 },
        plaintext: { family: "JetBrains Mono", size: 15 },
        markdown: { family: "JetBrains Mono", size: 20 },
      },
    ],
    ["a family that is not text", { [storageKeys.fonts]: '{"code":{"family":3}}' }, (s) => s.fonts.code.family, "JetBrains Mono"],
    ["a column of 19.6 loads as 20", { [storageKeys.lineLayout]: '{"column":19.6}' }, (s) => s.rulerColumn, 20],
    ["a column of 1000 loads as 200", { [storageKeys.lineLayout]: '{"column":1000}' }, (s) => s.rulerColumn, 200],
    ["a column stored as text loads as 60", { [storageKeys.lineLayout]: '{"column":"80"}' }, (s) => s.rulerColumn, 60],
    [
      "a line layout that is not an object",
      { [storageKeys.lineLayout]: "[true]" },
      (s) => [s.wrapDefault, s.rulerDefault, s.rulerColumn],
      [true, false, 60],
    ],
    ["the automatic update check needs a boolean", { [storageKeys.autoUpdateCheck]: '"no"' }, (s) => s.autoUpdateCheck, true],
    ["the automatic update check off", { [storageKeys.autoUpdateCheck]: "false" }, (s) => s.autoUpdateCheck, false],
    [
      "bindings: unknown ids dropped, bad texts dropped, entries canonical",
      {
        [storageKeys.keybindings]: JSON.stringify({
          nope: ["Ctrl+KeyA"],
          save: ["Hyper+KeyS"],
          find: ["Meta+Alt+KeyF", 7],
          "new-tab": [],
          "open-file": "Ctrl+KeyO",
        }),
      },
      (s) => s.keybindings,
      { save: [], find: ["Alt+Meta+KeyF"], "new-tab": [] },
    ],
  ];
  it.each(cases)("%s", (_n, stored, pick, expected) => {
    expect(pick(loadSettings(memoryStorage(stored)))).toEqual(expected);
  });

  it("stored bindings that no longer parse or that the system reserves are left out with a notice", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const stored = { [storageKeys.keybindings]: JSON.stringify({ save: ["Ctrl+KeyZ", "Ctrl+Alt+KeyS", "Hyper+KeyS"], find: ["Alt+F4"] }) };
      expect(loadSettings(memoryStorage(stored)).keybindings).toEqual({ save: ["Ctrl+Alt+KeyS"], find: [] });
      expect(warn.mock.calls.map((c) => c[0])).toEqual([
        '[Quorlix] ignored the stored shortcut "Ctrl+KeyZ" of save: it is reserved for Undo',
        '[Quorlix] ignored the stored shortcut "Hyper+KeyS" of save: it does not parse',
        '[Quorlix] ignored the stored shortcut "Alt+F4" of find: it is reserved for Close Window',
      ]);
    } finally {
      warn.mockRestore();
    }
  });

  it("stored bindings get the recorder's checks: a lone key needs a modifier unless it is a function key", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const stored = {
        [storageKeys.keybindings]: JSON.stringify({
          "close-tab": ["KeyA"],
          "new-tab": ["Enter", "Shift+KeyN"],
          "find-next": ["F3", "Shift+F4", "Ctrl+F13"],
          save: ["Alt+KeyS"],
        }),
      };
      const settings = loadSettings(memoryStorage(stored));
      expect(settings.keybindings).toEqual({ "close-tab": [], "new-tab": [], "find-next": ["F3", "Shift+F4", "Ctrl+F13"], save: ["Alt+KeyS"] });
      const bindings = effectiveBindings(settings);
      expect([actionForBinding("KeyA", bindings), actionForBinding("Enter", bindings)]).toEqual([null, null]);
      expect(warn.mock.calls.map((c) => c[0])).toEqual([
        '[Quorlix] ignored the stored shortcut "Enter" of new-tab: it needs a modifier key',
        '[Quorlix] ignored the stored shortcut "Shift+KeyN" of new-tab: it needs a modifier key',
        '[Quorlix] ignored the stored shortcut "KeyA" of close-tab: it needs a modifier key',
      ]);
    } finally {
      warn.mockRestore();
    }
  });

  it.each([
    ["Ctrl+b", null],
    ["Ctrl+Keyb", null],
    ["Ctrl+KeyB ", null],
    ["Ctrl+ KeyB", null],
    ["Ctrl+keyB", null],
    ["Ctrl+Digit10", null],
    ["Ctrl+F25", null],
    ["Ctrl+Shift", null],
    ["Ctrl+ShiftLeft", null],
    ["Alt+Escape2", null],
    ["Ctrl+KeyB", "Ctrl+KeyB"],
    ["Shift+Ctrl+Digit0", "Ctrl+Shift+Digit0"],
    ["Ctrl+Alt+Numpad5", "Ctrl+Alt+Numpad5"],
    ["Ctrl+NumpadAdd", "Ctrl+NumpadAdd"],
    ["Alt+ArrowUp", "Alt+ArrowUp"],
    ["Ctrl+Backquote", "Ctrl+Backquote"],
    ["Ctrl+IntlBackslash", "Ctrl+IntlBackslash"],
    ["F24", "F24"],
    ["Ctrl+MediaPlayPause", "Ctrl+MediaPlayPause"],
  ])("a stored %j loads as %j (null: left out)", (text, kept) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const stored = { [storageKeys.keybindings]: JSON.stringify({ "find-next": [text] }) };
      expect(loadSettings(memoryStorage(stored)).keybindings).toEqual({ "find-next": kept === null ? [] : [kept] });
      expect(warn.mock.calls.map((c) => c[0])).toEqual(
        kept === null ? [`[Quorlix] ignored the stored shortcut "${text}" of find-next: it names no key`] : [],
      );
    } finally {
      warn.mockRestore();
    }
  });

  it("every default binding, on every platform, names a key that a press can carry", () => {
    for (const platform of ["macos", "windows", "linux"] as const)
      for (const id of actionIds)
        for (const binding of defaultBindings(id, platform)) expect(isKeyCode(parseBinding(binding, platform)!.code), binding).toBe(true);
  });

  it("no storage at all gives every default", () => {
    expect(loadSettings(null)).toMatchObject({ zoom: 1, autoUpdateCheck: true, wrapDefault: true, rulerColumn: 60 });
  });
});

describe("setters", () => {
  it.each([
    [1.04, 1],
    [0.45, 0.5],
    [1.1, 1.1],
    [1 + 0.1, 1.1],
    [0.5 - 0.1, 0.5],
    [5, 3],
  ])("setZoom(%s) stores %s", (factor, stored) => {
    const storage = memoryStorage();
    const store = new SettingsStore(storage);
    store.setZoom(factor);
    expect(store.getSettings().zoom).toBe(stored);
    expect(storage.data.get(storageKeys.zoom)).toBe(JSON.stringify(stored));
  });

  it("setFont rounds half up, holds bounds and writes all three modes", () => {
    const storage = memoryStorage({ [storageKeys.fonts]: '{"markdown":{"size":20}}' });
    const store = new SettingsStore(storage);
    store.setFont("code", { size: 14.5 });
    expect(JSON.parse(storage.data.get(storageKeys.fonts)!)).toEqual({
      code: { family: "JetBrains Mono", size: 15 },
      plaintext: { family: "JetBrains Mono", size: 15 },
      markdown: { family: "JetBrains Mono", size: 20 },
    });
    store.setFont("code", { size: 2 });
    expect(store.getSettings().fonts.code.size).toBe(8);
  });

  it("setLineLayout writes the stored form and publishes a new snapshot", () => {
    const storage = memoryStorage();
    const store = new SettingsStore(storage);
    const before = store.getSettings();
    let calls = 0;
    store.subscribeSettings(() => calls++);
    store.setLineLayout({ rulerDefault: true, rulerColumn: 80.4 });
    expect(JSON.parse(storage.data.get(storageKeys.lineLayout)!)).toEqual({ wrap: true, ruler: true, column: 80 });
    expect(store.getSettings()).not.toBe(before);
    expect(before.rulerDefault).toBe(false);
    expect(calls).toBe(1);
  });

  it("bindings: set, remove back to defaults, reset all", () => {
    const storage = memoryStorage();
    const store = new SettingsStore(storage);
    store.setBindings("find", ["Ctrl+KeyJ"]);
    store.setBindings("save", []);
    store.setBindings("find", null);
    expect(JSON.parse(storage.data.get(storageKeys.keybindings)!)).toEqual({ save: [] });
    store.resetAllBindings();
    expect(store.getSettings().keybindings).toEqual({});
  });

  it("writes the CSS custom properties with every snapshot", () => {
    const store = new SettingsStore(memoryStorage());
    store.setZoom(1.2);
    store.setFont("markdown", { family: "Georgia", size: 18 });
    const style = document.documentElement.style;
    expect(style.getPropertyValue("--editor-zoom")).toBe("1.2");
    expect(style.getPropertyValue("--editor-font-size-markdown")).toBe("18px");
    expect(style.getPropertyValue("--editor-font-markdown")).toBe(
      '"Georgia", -apple-system, BlinkMacSystemFont, system-ui, sans-serif',
    );
  });

  it("a failing storage keeps the change in memory", () => {
    const store = new SettingsStore({
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    });
    store.setZoom(2);
    expect(store.getSettings().zoom).toBe(2);
  });
});

describe("other windows", () => {
  it("a storage event for one of the store's keys reloads and publishes; others are ignored", () => {
    const storage = memoryStorage();
    const store = new SettingsStore(storage);
    const target = new EventTarget() as unknown as Window;
    store.initSettingsStore(target);
    let calls = 0;
    store.subscribeSettings(() => calls++);
    storage.data.set(storageKeys.fonts, '{"code":{"size":22}}');
    target.dispatchEvent(new StorageEvent("storage", { key: storageKeys.fonts }));
    expect(store.getSettings().fonts.code.size).toBe(22);
    expect(document.documentElement.style.getPropertyValue("--editor-font-size-code")).toBe("22px");
    target.dispatchEvent(new StorageEvent("storage", { key: "quorlix-theme" }));
    target.dispatchEvent(new StorageEvent("storage", { key: null }));
    expect(calls).toBe(1);
  });
});

describe("fontStack", () => {
  it.each([
    ["JetBrains Mono", "code", '"JetBrains Mono", ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ['  My "Font"  ', "plaintext", '"My Font", ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ["monospace", "code", 'monospace, ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ["Monospace", "code", '"Monospace", ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ["   ", "markdown", "-apple-system, BlinkMacSystemFont, system-ui, sans-serif"],
    ['a\\b', "markdown", '"ab", -apple-system, BlinkMacSystemFont, system-ui, sans-serif'],
  ] as const)("%j in %s", (family, mode, expected) => {
    expect(fontStack(family, mode)).toBe(expected);
  });
});
