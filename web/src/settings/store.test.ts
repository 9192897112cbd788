import { describe, expect, it, vi } from "vitest";
import { actionForBinding, actionIds, defaultBindings, effectiveBindings, isKeyCode, parseBinding } from "../shortcuts";
import {
  SettingsStore,
  defaultFonts,
  fontStack,
  loadSettings,
  maxStoredLength,
  storageKeys,
  type Settings,
  type SettingsStorage,
} from "./store";

function memoryStorage(initial: Record<string, string> = {}): SettingsStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
  };
}

/** Settings read from `stored`, and the notices the read gave. */
function load(stored: Record<string, string>): { settings: Settings; notices: string[] } {
  const notices: string[] = [];
  const settings = loadSettings(memoryStorage(stored), (m) => notices.push(m));
  return { settings, notices };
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
      // Save's only text is left out, so Save keeps its defaults; New Tab's list was stored empty.
      { find: ["Alt+Meta+KeyF"], "new-tab": [] },
    ],
  ];
  it.each(cases)("%s", (_n, stored, pick, expected) => {
    expect(pick(loadSettings(memoryStorage(stored)))).toEqual(expected);
  });

  it("stored bindings that no longer parse or that the system reserves are left out with a notice", () => {
    const stored = { [storageKeys.keybindings]: JSON.stringify({ save: ["Ctrl+KeyZ", "Ctrl+Alt+KeyS", "Hyper+KeyS"], find: ["Alt+F4"] }) };
    const { settings, notices } = load(stored);
    expect(settings.keybindings).toEqual({ save: ["Ctrl+Alt+KeyS"] });
    expect(notices).toEqual([
      'Ignored the stored shortcuts "Ctrl+KeyZ" (it is reserved for Undo), "Hyper+KeyS" (it does not parse) of Save.',
      'Ignored the stored shortcut "Alt+F4" (it is reserved for Close Window) of Find…. Find… keeps its default shortcuts.',
    ]);
  });

  it("stored bindings get the recorder's checks: a lone key needs a modifier unless it is a function key", () => {
    const stored = {
      [storageKeys.keybindings]: JSON.stringify({
        "close-tab": ["KeyA"],
        "new-tab": ["Enter", "Shift+KeyN"],
        "find-next": ["F3", "Shift+F4", "Ctrl+F13"],
        save: ["Alt+KeyS"],
      }),
    };
    const { settings, notices } = load(stored);
    expect(settings.keybindings).toEqual({ "find-next": ["F3", "Shift+F4", "Ctrl+F13"], save: ["Alt+KeyS"] });
    const bindings = effectiveBindings(settings);
    expect([actionForBinding("KeyA", bindings), actionForBinding("Enter", bindings)]).toEqual([null, null]);
    expect(bindings["new-tab"]).toEqual(defaultBindings("new-tab"));
    expect(notices).toEqual([
      'Ignored the stored shortcuts "Enter" (it needs a modifier key), "Shift+KeyN" (it needs a modifier key) of New Tab. New Tab keeps its default shortcuts.',
      'Ignored the stored shortcut "KeyA" (it needs a modifier key) of Close Tab. Close Tab keeps its default shortcuts.',
    ]);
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
  ])("a stored %j loads as %j (null: left out, the defaults kept)", (text, kept) => {
    const { settings, notices } = load({ [storageKeys.keybindings]: JSON.stringify({ "find-next": [text] }) });
    expect(settings.keybindings).toEqual(kept === null ? {} : { "find-next": [kept] });
    expect(notices).toEqual(
      kept === null
        ? [`Ignored the stored shortcut ${JSON.stringify(text)} (it names no key) of Find Next. Find Next keeps its default shortcuts.`]
        : [],
    );
  });

  // Each bad stored value: what loads, and the notice naming the action or setting and the text.
  const long = "Ctrl+" + "K".repeat(10_000);
  const leftOut: [string, Record<string, string>, (s: Settings) => unknown, unknown, string[]][] = [
    [
      "a misspelt key name",
      { [storageKeys.keybindings]: '{"save": ["Ctrl+keyS"]}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      ['Ignored the stored shortcut "Ctrl+keyS" (it names no key) of Save. Save keeps its default shortcuts.'],
    ],
    [
      "an empty text",
      { [storageKeys.keybindings]: '{"save": [""]}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      ['Ignored the stored shortcut "" (it does not parse) of Save. Save keeps its default shortcuts.'],
    ],
    [
      "spaces around the plus",
      { [storageKeys.keybindings]: '{"save": ["Ctrl + KeyS"]}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      ['Ignored the stored shortcut "Ctrl + KeyS" (it does not parse) of Save. Save keeps its default shortcuts.'],
    ],
    [
      "a key without a modifier",
      { [storageKeys.keybindings]: '{"save": ["KeyS"]}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      ['Ignored the stored shortcut "KeyS" (it needs a modifier key) of Save. Save keeps its default shortcuts.'],
    ],
    [
      "a 10,000-character text, shown cut short",
      { [storageKeys.keybindings]: JSON.stringify({ save: [long] }) },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      [`Ignored the stored shortcut ${JSON.stringify(long).slice(0, 57)}… (it names no key) of Save. Save keeps its default shortcuts.`],
    ],
    [
      "a list stored empty takes the shortcuts away, silently",
      { [storageKeys.keybindings]: '{"save": []}' },
      (s) => effectiveBindings(s).save,
      [],
      [],
    ],
    [
      "an entry that is not a list",
      { [storageKeys.keybindings]: '{"save": "Ctrl+KeyS"}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+KeyS"],
      ['Ignored the stored shortcuts "Ctrl+KeyS" of Save: they are not a list. Save keeps its default shortcuts.'],
    ],
    [
      "a text that is not a text",
      { [storageKeys.keybindings]: '{"save": [7, "Ctrl+Alt+KeyS"]}' },
      (s) => effectiveBindings(s).save,
      ["Ctrl+Alt+KeyS"],
      ["Ignored the stored shortcut 7 (it is not a text) of Save."],
    ],
    [
      "an action that does not exist",
      { [storageKeys.keybindings]: '{"sav": ["Ctrl+KeyS"]}' },
      (s) => s.keybindings,
      {},
      ['Ignored the stored shortcuts entry "sav": no action has that name.'],
    ],
    [
      "shortcuts that are not an object",
      { [storageKeys.keybindings]: '["Ctrl+KeyS"]' },
      (s) => s.keybindings,
      {},
      ['Ignored the stored shortcuts ["Ctrl+KeyS"]: it is not a list of shortcuts for each action. Every action keeps its default shortcuts.'],
    ],
    [
      "shortcuts that are not JSON",
      { [storageKeys.keybindings]: "{save:" },
      (s) => s.keybindings,
      {},
      ['Ignored the stored shortcuts "{save:": it is not valid JSON. Every action keeps its default shortcuts.'],
    ],
    [
      "a zoom stored as text",
      { [storageKeys.zoom]: '"1.3"' },
      (s) => s.zoom,
      1,
      ['Ignored the stored editor zoom "1.3": it is not a number. The default (1) applies.'],
    ],
    [
      "a zoom out of bounds is held within them, silently",
      { [storageKeys.zoom]: "9" },
      (s) => s.zoom,
      3,
      [],
    ],
    [
      "an update check stored as text",
      { [storageKeys.autoUpdateCheck]: '"no"' },
      (s) => s.autoUpdateCheck,
      true,
      ['Ignored the stored automatic update check "no": it is not true or false. The default (true) applies.'],
    ],
    [
      "a line layout of the wrong shape",
      { [storageKeys.lineLayout]: '"wrap"' },
      (s) => [s.wrapDefault, s.rulerDefault, s.rulerColumn],
      [true, false, 60],
      ['Ignored the stored line layout "wrap": it is not a wrap, ruler and column setting. The defaults apply.'],
    ],
    [
      "line layout fields of the wrong type, and one unknown",
      { [storageKeys.lineLayout]: '{"wrap": "yes", "ruler": 1, "column": "80", "tabs": 4}' },
      (s) => [s.wrapDefault, s.rulerDefault, s.rulerColumn],
      [true, false, 60],
      [
        'Ignored the stored line layout entry "tabs": no layout setting has that name.',
        'Ignored the stored column guide position "80": it is not a number. The default (60) applies.',
        'Ignored the stored word wrap default "yes": it is not true or false. The default (true) applies.',
        "Ignored the stored column guide default 1: it is not true or false. The default (false) applies.",
      ],
    ],
    [
      "fonts of the wrong shape",
      { [storageKeys.fonts]: '{"code": "Fira Code", "markdown": {"family": 3, "size": "20"}, "prose": {}}' },
      (s) => s.fonts,
      defaultFonts(),
      [
        'Ignored the stored editor fonts entry "prose": no kind of document has that name.',
        'Ignored the stored Programming font "Fira Code": it is not a family and a size. The default font applies.',
        "Ignored the stored Markdown font family 3: it is not a text. The default (JetBrains Mono) applies.",
        'Ignored the stored Markdown font size "20": it is not a number. The default (15) applies.',
      ],
    ],
  ];
  it.each(leftOut)("left out with a notice: %s", (_n, stored, pick, expected, notices) => {
    const loaded = load(stored);
    expect(pick(loaded.settings)).toEqual(expected);
    expect(loaded.notices).toEqual(notices);
  });

  it("an oversized stored value is refused unread, whatever it holds", () => {
    const entry = JSON.stringify({ save: ["Ctrl+" + "K".repeat(3_000_000)] });
    const parse = vi.spyOn(JSON, "parse");
    try {
      const { settings, notices } = load({ [storageKeys.keybindings]: entry, [storageKeys.zoom]: "2" });
      expect(settings.keybindings).toEqual({});
      expect(settings.zoom).toBe(2);
      expect(parse.mock.calls.map((c) => c[0])).toEqual(["2"]);
      expect(notices).toEqual([
        `Ignored the stored shortcuts: ${entry.length.toLocaleString("en-US")} characters, more than a setting may hold (65,536). Every action keeps its default shortcuts.`,
      ]);
    } finally {
      parse.mockRestore();
    }
    // The largest value the settings write holds well under the limit: every action at four bindings.
    const full = Object.fromEntries(actionIds.map((id) => [id, Array(4).fill("Ctrl+Alt+Shift+Meta+BracketRight")]));
    expect(JSON.stringify(full).length).toBeLessThan(maxStoredLength / 4);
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

  it("notices wait for the page to show them, and each is shown once however often it is read", () => {
    const storage = memoryStorage({ [storageKeys.zoom]: '"1.3"' });
    const store = new SettingsStore(storage);
    const target = new EventTarget() as unknown as Window;
    store.initSettingsStore(target);
    const shown: string[] = [];
    const stop = store.showNoticesWith((m) => shown.push(m));
    expect(shown).toEqual(['Ignored the stored editor zoom "1.3": it is not a number. The default (1) applies.']);
    // Another window changes the fonts: the zoom is read again, and not told again.
    storage.data.set(storageKeys.fonts, '{"code":{"size":"big"}}');
    target.dispatchEvent(new StorageEvent("storage", { key: storageKeys.fonts }));
    expect(shown).toEqual([
      'Ignored the stored editor zoom "1.3": it is not a number. The default (1) applies.',
      'Ignored the stored Programming font size "big": it is not a number. The default (15) applies.',
    ]);
    stop();
    storage.data.set(storageKeys.autoUpdateCheck, "1");
    target.dispatchEvent(new StorageEvent("storage", { key: storageKeys.autoUpdateCheck }));
    expect(shown).toHaveLength(2);
    // A page that starts showing them again gets what came meanwhile.
    store.showNoticesWith((m) => shown.push(m));
    expect(shown[2]).toBe("Ignored the stored automatic update check 1: it is not true or false. The default (true) applies.");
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
