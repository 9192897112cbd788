// The native View menu's check marks follow the focused window's active tab: sent at start,
// when a value changes while this window has the focus, and whenever the window gains it.
import { useEffect, useRef } from "react";
import { syncViewMenu } from "../native";

export function useViewMenuSync(wrap: boolean, ruler: boolean, column: number): void {
  const latest = useRef({ wrap, ruler, column });
  latest.current = { wrap, ruler, column };
  const started = useRef(false);
  useEffect(() => {
    if (!started.current || document.hasFocus()) syncViewMenu(wrap, ruler, column);
    started.current = true;
  }, [wrap, ruler, column]);
  useEffect(() => {
    const onFocus = () => syncViewMenu(latest.current.wrap, latest.current.ruler, latest.current.column);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);
}
