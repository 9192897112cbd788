// Language support of code documents, from CodeMirror's language list, loaded on demand.
import { LanguageDescription, type LanguageSupport } from "@codemirror/language";
import { languages } from "@codemirror/language-data";

export { languages };

/**
 * The description for a display name of the native language detection. "Plain Text" and an
 * empty name are no language: the fuzzy match would otherwise find one for them (LaTeX).
 */
export function findLanguageDescription(name: string | undefined | null): LanguageDescription | null {
  const trimmed = (name ?? "").trim();
  if (trimmed === "" || trimmed.toLowerCase() === "plain text" || trimmed.toLowerCase() === "plaintext") return null;
  const lookup = trimmed === "JavaScript (JSX)" ? "JSX" : trimmed;
  return LanguageDescription.matchLanguageName(languages, lookup, true);
}

/** The support when its description has loaded it already. */
export function loadedLanguageSupport(name: string | undefined | null): LanguageSupport | null {
  return findLanguageDescription(name)?.support ?? null;
}

/**
 * Loads the support; a description loads once at a time and remembers a success, and a
 * failure is forgotten so a later call retries (both are the description's own behaviour).
 */
export async function loadLanguageSupport(name: string | undefined | null): Promise<LanguageSupport | null> {
  const description = findLanguageDescription(name);
  if (!description) return null;
  if (description.support) return description.support;
  return description.load();
}
