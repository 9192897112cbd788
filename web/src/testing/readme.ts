// A README of every kind of Markdown a formatting button meets: headings of both forms, lists,
// tasks, quotes, a table, links, autolinks, inline code, HTML, escapes and a fenced block. The
// end-to-end tests open the same file.
const files = import.meta.glob<string>("./readme.md", { query: "?raw", import: "default", eager: true });

export const readme: string = files["./readme.md"];
