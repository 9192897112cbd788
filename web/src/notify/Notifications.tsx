// Toasts, the queued choice dialog and the unsaved-changes dialog. Messages are always
// rendered as text: nothing that comes from a document ever becomes markup.
import { useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import { useFocusReturn } from "./focusReturn";
import { infoDurationMs as defaultInfoDuration, type ChoiceRequest, type NotificationCenter, type Toast, type UnsavedQuestion } from "./center";

export function useNotifications(center: NotificationCenter) {
  return useSyncExternalStore(center.subscribe, center.getSnapshot);
}

function ToastItem({ toast, onDismiss, infoDurationMs }: { toast: Toast; onDismiss: (id: number) => void; infoDurationMs: number }) {
  const root = useRef<HTMLDivElement>(null);
  useFocusReturn(root, false);
  useEffect(() => {
    if (toast.kind !== "info") return;
    const timer = setTimeout(() => onDismiss(toast.id), infoDurationMs);
    return () => clearTimeout(timer);
  }, [toast.id, toast.kind, infoDurationMs, onDismiss]);
  return (
    <div ref={root} className={`quorlix-toast quorlix-toast-${toast.kind}`} role={toast.kind === "error" ? "alert" : "status"}>
      <div className="quorlix-toast-message">{toast.message}</div>
      <button type="button" className="quorlix-toast-close" aria-label="Dismiss notification" onClick={() => onDismiss(toast.id)}>
        ×
      </button>
    </div>
  );
}

export function ToastStack({
  toasts,
  onDismiss,
  infoDurationMs = defaultInfoDuration,
  leading,
}: {
  toasts: readonly Toast[];
  onDismiss: (id: number) => void;
  infoDurationMs?: number;
  leading?: ReactNode;
}) {
  if (toasts.length === 0 && !leading) return null;
  return (
    <div className="quorlix-toasts" aria-live="polite">
      {leading}
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} onDismiss={onDismiss} infoDurationMs={infoDurationMs} />
      ))}
    </div>
  );
}

function Overlay({ onOutsidePress, children }: { onOutsidePress: () => void; children: ReactNode }) {
  return (
    <div
      className="quorlix-modal-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onOutsidePress();
      }}
    >
      {children}
    </div>
  );
}

/** The box of a question: its cancel button has the keyboard while it shows, which goes back when it closes. */
function useQuestionFocus() {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useFocusReturn(box);
  useEffect(() => cancel.current?.focus(), []);
  return { box, cancel };
}

function ChoiceBox({ request, onAnswer }: { request: ChoiceRequest; onAnswer: (id: number, answer: string) => void }) {
  const { box, cancel: cancelRef } = useQuestionFocus();
  const cancel = () => onAnswer(request.id, "cancel");
  return (
    <Overlay onOutsidePress={cancel}>
      <div
        ref={box}
        className="quorlix-modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="quorlix-choice-title"
        aria-describedby="quorlix-choice-body"
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          cancel();
        }}
      >
        <h2 id="quorlix-choice-title" className="quorlix-modal-title">
          {request.title}
        </h2>
        <p id="quorlix-choice-body" className="quorlix-modal-body">
          {request.body}
        </p>
        <div className="quorlix-modal-actions">
          <button ref={cancelRef} type="button" className="quorlix-modal-btn" onClick={cancel}>
            {request.cancelLabel ?? "Cancel"}
          </button>
          {request.choices.map((choice) => (
            <button
              key={choice.id}
              type="button"
              className={[
                "quorlix-modal-btn",
                choice.primary ? "quorlix-modal-btn-primary" : "",
                choice.destructive ? "quorlix-modal-btn-destructive" : "",
              ]
                .filter(Boolean)
                .join(" ")}
              onClick={() => onAnswer(request.id, choice.id)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </div>
    </Overlay>
  );
}

/** Shows the first request of the queue; each request gets a fresh dialog. */
export function ChoiceDialog({ queue, onAnswer }: { queue: readonly ChoiceRequest[]; onAnswer: (id: number, answer: string) => void }) {
  const first = queue[0];
  if (!first) return null;
  return <ChoiceBox key={first.id} request={first} onAnswer={onAnswer} />;
}

function UnsavedBox({ question, onAnswer }: { question: UnsavedQuestion; onAnswer: NotificationCenter["answerUnsaved"] }) {
  const { box, cancel: cancelRef } = useQuestionFocus();
  return (
    <Overlay onOutsidePress={() => onAnswer(question.id, "cancel")}>
      <div ref={box} className="quorlix-modal" role="alertdialog" aria-modal="true" aria-labelledby="quorlix-unsaved-title">
        <h2 id="quorlix-unsaved-title" className="quorlix-modal-title">
          {`Save changes to “${question.title}”?`}
        </h2>
        <p className="quorlix-modal-body">Your changes will be lost if you don’t save them.</p>
        <div className="quorlix-modal-actions">
          <button ref={cancelRef} type="button" className="quorlix-modal-btn" onClick={() => onAnswer(question.id, "cancel")}>
            Cancel
          </button>
          <button type="button" className="quorlix-modal-btn" onClick={() => onAnswer(question.id, "discard")}>
            Don’t Save
          </button>
          <button
            type="button"
            className="quorlix-modal-btn quorlix-modal-btn-primary"
            onClick={() => onAnswer(question.id, "save")}
          >
            Save
          </button>
        </div>
      </div>
    </Overlay>
  );
}

export function UnsavedChangesDialog({
  question,
  onAnswer,
}: {
  question: UnsavedQuestion | null;
  onAnswer: NotificationCenter["answerUnsaved"];
}) {
  if (!question) return null;
  return <UnsavedBox key={question.id} question={question} onAnswer={onAnswer} />;
}
