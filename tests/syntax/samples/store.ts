// A typed key-value store with expiry.
export interface Entry<T> {
  value: T;
  expires: number | null;
}

type Listener<T> = (key: string, value: T | undefined) => void;

export class Store<T> {
  private readonly entries = new Map<string, Entry<T>>();
  private listeners: Listener<T>[] = [];

  constructor(private readonly now: () => number = Date.now) {}

  set(key: string, value: T, ttlMs?: number): void {
    const expires = ttlMs === undefined ? null : this.now() + ttlMs;
    this.entries.set(key, { value, expires });
    this.listeners.forEach((l) => l(key, value));
  }

  get(key: string): T | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    if (entry.expires !== null && entry.expires <= this.now()) {
      this.entries.delete(key);
      return undefined;
    }
    return entry.value;
  }

  onChange(listener: Listener<T>): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }
}

export const defaultStore = new Store<string>();
enum Mode { Read = 1, Write = 2 }
export function modeName(m: Mode): string { return Mode[m] ?? "unknown"; }
