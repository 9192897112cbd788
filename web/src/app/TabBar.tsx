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

export function TabBar({ tabs, activeId, onSelect, onClose, onReorder, onNewTab }: TabBarProps) {
  const dragged = useRef<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  // With many tabs the bar scrolls; a tab that becomes active in its hidden part is brought into view.
  useEffect(() => {
    const tabsShown = bar.current ? [...bar.current.querySelectorAll<HTMLElement>("[data-tab-id]")] : [];
    const el = tabsShown.find((t) => t.dataset.tabId === activeId);
    el?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeId, tabs.length]);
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
