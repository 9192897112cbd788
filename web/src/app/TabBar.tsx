// The strip of document tabs: selection, closing, reordering by drag, and a new tab on a
// double click of the empty bar.
import { useEffect, useRef } from "react";
import { FileText, X } from "lucide-react";

export interface TabEntry {
  id: string;
  title: string;
  dirty: boolean;
}

export interface TabBarProps {
  tabs: readonly TabEntry[];
  activeId: string;
  onSelect(id: string): void;
  onClose(id: string): void;
  onReorder(from: number, to: number): void;
  onNewTab(): void;
}

/**
 * How far the strip must scroll down (or up, negative) for a tab to show whole: nothing while it
 * does; a tab taller than the strip shows its top.
 */
export function scrollIntoStrip(strip: { top: number }, clientTop: number, clientHeight: number, tab: { top: number; bottom: number }): number {
  const top = strip.top + clientTop;
  const bottom = top + clientHeight;
  if (tab.top < top) return tab.top - top;
  if (tab.bottom > bottom) return Math.min(tab.bottom - bottom, tab.top - top);
  return 0;
}

/** Scrolls the strip, and nothing else, so that the tab `id` shows whole. */
function revealTab(strip: HTMLElement, id: string): void {
  const tab = [...strip.querySelectorAll<HTMLElement>("[data-tab-id]")].find((t) => t.dataset.tabId === id);
  if (!tab) return;
  const by = scrollIntoStrip(strip.getBoundingClientRect(), strip.clientTop, strip.clientHeight, tab.getBoundingClientRect());
  if (by) strip.scrollTop += by;
}

export function TabBar({ tabs, activeId, onSelect, onClose, onReorder, onNewTab }: TabBarProps) {
  const dragged = useRef<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const active = useRef(activeId);
  active.current = activeId;
  // With many tabs the bar scrolls; the active tab is kept in view when it changes. Only the bar
  // scrolls: scrolling the tab into view would scroll the window's layout too.
  useEffect(() => {
    if (bar.current) revealTab(bar.current, activeId);
  }, [activeId, tabs.length]);
  // A window made narrower or wider lays the tabs out in other rows, which moves the active one.
  useEffect(() => {
    const strip = bar.current;
    if (!strip || typeof ResizeObserver === "undefined") return;
    let width = strip.clientWidth;
    const observer = new ResizeObserver(() => {
      if (strip.clientWidth === width) return;
      width = strip.clientWidth;
      revealTab(strip, active.current);
    });
    observer.observe(strip);
    return () => observer.disconnect();
  }, []);
  return (
    <div
      ref={bar}
      className="quorlix-tabs-bar"
      role="tablist"
      aria-label="Open files"
      onDoubleClick={(e) => {
        if (e.target === e.currentTarget) onNewTab();
      }}
    >
      {tabs.map((tab, index) => {
        const active = tab.id === activeId;
        return (
          <div
            key={tab.id}
            className="quorlix-tab clickable"
            role="tab"
            aria-selected={active}
            data-active={active ? "true" : "false"}
            data-tab-id={tab.id}
            tabIndex={0}
            draggable
            onClick={() => onSelect(tab.id)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                onSelect(tab.id);
              }
            }}
            onMouseDown={(e) => {
              if (e.button === 1) {
                e.preventDefault();
                onClose(tab.id);
              }
            }}
            onDragStart={(e) => {
              dragged.current = index;
              e.dataTransfer?.setData("text/x-quorlix-tab", tab.id);
              if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
            }}
            onDragOver={(e) => {
              if (dragged.current !== null) e.preventDefault();
            }}
            onDrop={(e) => {
              e.preventDefault();
              const from = dragged.current;
              dragged.current = null;
              if (from !== null && from !== index) onReorder(from, index);
            }}
            onDragEnd={() => {
              dragged.current = null;
            }}
          >
            <FileText size={14} aria-hidden="true" />
            <span className="quorlix-tab-title">{tab.title}</span>
            {tab.dirty && <span className="quorlix-tab-dirty" aria-label="Unsaved changes" />}
            <button
              type="button"
              className="quorlix-tab-close"
              aria-label={`Close ${tab.title}`}
              onClick={(e) => {
                e.stopPropagation();
                onClose(tab.id);
              }}
              onMouseDown={(e) => e.stopPropagation()}
            >
              <X size={12} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
