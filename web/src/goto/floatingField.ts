// What the floating fields (Go to Line, Open Path) share: the input takes focus with its text
// selected at every open request, and a press outside the field closes it.
import { useEffect, useRef } from "react";

export function useFloatingField(openRequest: number, onClose: (reason: "outside") => void) {
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [openRequest]);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose("outside");
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [onClose]);

  return { box, input };
}
