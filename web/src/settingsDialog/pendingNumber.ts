// A number field that keeps what the user is typing until it is a value worth storing: a
// digit typed on its way to a larger number must not be stored (and clamped) on its own.
import { useEffect, useRef, useState } from "react";

export interface PendingNumberField {
  text: string;
  onChange(text: string): void;
  /** Enter or leaving the field. */
  commit(): void;
}

export interface PendingNumberRules {
  /** A typed value stored at once, while the user is still in the field. */
  storeAtOnce(value: number): boolean;
  /** A value stored when the field commits (the store rounds it and holds it within bounds). */
  storeOnCommit(value: number): boolean;
  write(value: number): void;
  /** The stored value after a commit, which may have left it unchanged. */
  read(): number;
}

export function usePendingNumber(stored: number, rules: PendingNumberRules): PendingNumberField {
  const [text, setText] = useState(String(stored));
  useEffect(() => setText(String(stored)), [stored]);
  const textRef = useRef(text);
  textRef.current = text;
  const parse = (t: string): number | null => {
    const value = Number(t);
    return t.trim() !== "" && Number.isFinite(value) ? value : null;
  };
  return {
    text,
    onChange(next) {
      setText(next);
      textRef.current = next;
      const value = parse(next);
      if (value !== null && rules.storeAtOnce(value)) rules.write(value);
    },
    commit() {
      const value = parse(textRef.current);
      if (value !== null && rules.storeOnCommit(value)) rules.write(value);
      const shown = String(rules.read());
      textRef.current = shown;
      setText(shown);
    },
  };
}

export function isIntegerWithin(value: number, [low, high]: readonly [number, number]): boolean {
  return Number.isInteger(value) && value >= low && value <= high;
}
