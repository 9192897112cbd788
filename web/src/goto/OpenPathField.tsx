// The floating Open Path field: a typed path with completions from the disk.
import { useEffect, useRef, useState } from "react";
import { useFloatingField } from "./floatingField";
import { completePath, errorText, resolveOpenPath, type PathCompletion } from "../native";

export interface OpenPathFieldProps {
  openRequest: number;
  onSubmit(path: string): void;
  onClose(reason: "escape" | "outside"): void;
}

/** The longest text every completion starts with (case-sensitive). */
export function commonPrefix(texts: readonly string[]): string {
  if (texts.length === 0) return "";
  let prefix = texts[0];
  for (const t of texts.slice(1)) {
    let i = 0;
    while (i < prefix.length && i < t.length && prefix[i] === t[i]) i++;
    prefix = prefix.slice(0, i);
  }
  return prefix;
}

export function OpenPathField({ openRequest, onSubmit, onClose }: OpenPathFieldProps) {
  const [text, setTextState] = useState("");
  const [items, setItems] = useState<PathCompletion[]>([]);
  const [highlight, setHighlight] = useState(-1);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const { box, input } = useFloatingField(openRequest, onClose);
  const list = useRef<HTMLUListElement>(null);

  const setText = (value: string) => {
    setTextState(value);
    setHighlight(-1);
    setError(null);
  };

  // Every text asks for its completions; an answer for an older text is dropped.
  useEffect(() => {
    let current = true;
    completePath(text).then(
      (answer) => {
        if (!current) return;
        setItems(Array.isArray(answer) ? answer : []);
        setHighlight(-1);
      },
      () => current && setItems([]),
    );
    return () => {
      current = false;
    };
  }, [text]);

  useEffect(() => {
    if (highlight >= 0) list.current?.children[highlight]?.scrollIntoView({ block: "nearest" });
  }, [highlight]);

  const resolve = async (value: string) => {
    if (busy.current) return;
    busy.current = true;
    try {
      onSubmit(await resolveOpenPath(value));
    } catch (e) {
      setError(errorText(e));
    } finally {
      busy.current = false;
    }
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    const consume = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if ((e.key === "ArrowDown" || e.key === "ArrowUp") && items.length > 0) {
      consume();
      const n = items.length;
      if (e.key === "ArrowDown") setHighlight((h) => (h < 0 ? 0 : (h + 1) % n));
      else setHighlight((h) => (h < 0 ? n - 1 : (h - 1 + n) % n));
      return;
    }
    if (e.key === "Tab") {
      consume();
      if (items.length === 0) return;
      if (highlight < 0 && items.length > 1) {
        const prefix = commonPrefix(items.map((i) => i.text));
        if (prefix.length > text.length) {
          setText(prefix);
          return;
        }
      }
      setText(items[highlight >= 0 ? highlight : 0].text);
      return;
    }
    if (e.key === "Enter") {
      consume();
      const chosen = highlight >= 0 ? items[highlight] : undefined;
      if (chosen?.isDir) setText(chosen.text);
      else void resolve(chosen ? chosen.text : text);
      return;
    }
    if (e.key === "Escape") {
      consume();
      onClose("escape");
    }
  };

  return (
    <div ref={box} className="quorlix-openpath" role="dialog" aria-label="Open path">
      <input
        ref={input}
        className="quorlix-openpath-input"
        type="text"
        placeholder="Open path, e.g. ~/Documents/notes.md"
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        role="combobox"
        aria-label="Path"
        aria-expanded={items.length > 0}
        aria-controls="quorlix-openpath-list"
        aria-activedescendant={highlight >= 0 ? `quorlix-openpath-opt-${highlight}` : undefined}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {error && (
        <div className="quorlix-openpath-error" role="alert">
          {error}
        </div>
      )}
      {items.length > 0 && (
        <ul
          ref={list}
          id="quorlix-openpath-list"
          className="quorlix-openpath-list"
          role="listbox"
          onMouseDown={(e) => e.preventDefault()}
        >
          {items.map((item, i) => (
            <li
              key={`${item.text}-${i}`}
              id={`quorlix-openpath-opt-${i}`}
              className={i === highlight ? "quorlix-openpath-item active" : "quorlix-openpath-item"}
              role="option"
              aria-selected={i === highlight}
              onClick={() => {
                setText(item.text);
                input.current?.focus();
              }}
            >
              {item.isDir ? item.name + item.text.slice(-1) : item.name}
            </li>
          ))}
        </ul>
      )}
      <div className="quorlix-openpath-hint">↑↓ select · Tab complete · Enter open · Esc close</div>
    </div>
  );
}
