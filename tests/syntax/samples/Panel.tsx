// A collapsible panel with a title and a counter.
import { useState, type ReactNode } from "react";

interface PanelProps {
  title: string;
  initiallyOpen?: boolean;
  children: ReactNode;
}

export function Panel({ title, initiallyOpen = false, children }: PanelProps) {
  const [open, setOpen] = useState<boolean>(initiallyOpen);
  const [clicks, setClicks] = useState(0);
  const toggle = () => {
    setOpen((o) => !o);
    setClicks((c) => c + 1);
  };
  return (
    <section className={open ? "panel open" : "panel"}>
      <h2 onClick={toggle} title={`clicked ${clicks} times`}>
        {title} {open ? "▾" : "▸"}
      </h2>
      {open && <div className="body">{children}</div>}
    </section>
  );
}

export default function App(): JSX.Element {
  const items: string[] = ["one", "two", "three"];
  return (
    <main>
      {items.map((item, i) => (
        <Panel key={i} title={item}>
          <p>Item number {i + 1}</p>
        </Panel>
      ))}
    </main>
  );
}
