import { internals } from "./bridge";

type Delivery<T> = { index: number; message: T } | { index: number; end: true };

/**
 * A page-side message channel passed as a command argument. The host numbers its messages;
 * they reach `onmessage` in that order however they arrive, and the channel unregisters
 * itself once the end marker's number is reached.
 */
export class MessageChannel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private endIndex: number | null = null;
  private readonly held = new Map<number, T>();
  private closed = false;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = internals().transformCallback((delivery: Delivery<T>) => this.receive(delivery));
  }

  private receive(delivery: Delivery<T>): void {
    if (this.closed) return;
    if ("end" in delivery && delivery.end) {
      this.endIndex = delivery.index;
    } else if ("message" in delivery) {
      this.held.set(delivery.index, delivery.message);
    }
    while (this.held.has(this.nextIndex)) {
      const message = this.held.get(this.nextIndex) as T;
      this.held.delete(this.nextIndex);
      this.nextIndex += 1;
      this.onmessage(message);
    }
    if (this.endIndex !== null && this.nextIndex >= this.endIndex) this.close();
  }

  private close(): void {
    this.closed = true;
    this.held.clear();
    internals().unregisterCallback(this.id);
  }

  /** The form in which the host recognises a channel argument. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
