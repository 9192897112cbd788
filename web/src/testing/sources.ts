// Source files of public projects, as their projects hold them (sources/SOURCES.md names each).
const files = import.meta.glob<string>("./sources/*", { query: "?raw", import: "default", eager: true });

/** The text of one of the files by its name ("command.go"). */
export function publicSource(name: string): string {
  const text = files[`./sources/${name}`];
  if (text === undefined) throw new Error(`no source file ${name}`);
  return text;
}
