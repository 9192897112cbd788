// The native file dialogs: loaded on first use by the main script (see ./host.ts).
import { invoke } from "./bridge";

export function openFileDialog(): Promise<string | null> {
  return invoke("plugin:dialog|open", { options: { multiple: false, directory: false } });
}

export function saveFileDialog(defaultPath: string | undefined, filters: { name: string; extensions: string[] }[]): Promise<string | null> {
  return invoke("plugin:dialog|save", { options: { defaultPath, filters } });
}
