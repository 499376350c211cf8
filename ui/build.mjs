// Stand-in front-end build until the real front end lands: a page that shows
// its window's label and the events it receives. Writes <out>/index.html and
// <out>/assets/<name>-<tag>.<ext>, the tag taken from the file's content.
// Usage: node ui/build.mjs --out DIR
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const outAt = process.argv.indexOf("--out");
if (outAt < 0 || !process.argv[outAt + 1]) {
  console.error("usage: node ui/build.mjs --out DIR");
  process.exit(2);
}
const out = process.argv[outAt + 1];

const script = `const bridge = window.__TAVIK__;
const label = bridge.metadata.currentWebview.label;
document.documentElement.dataset.window = label;
document.getElementById("label").textContent = label;
const list = document.getElementById("events");
function show(e) {
  const item = document.createElement("li");
  item.textContent = e.event + ": " + JSON.stringify(e.payload);
  list.prepend(item);
  while (list.children.length > 20) list.lastElementChild.remove();
}
for (const event of ["state-changed", "status", "voice-level"]) {
  const handler = bridge.registerCallback(show);
  bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler }).catch(() => {});
}
`;

const style = `body{font:14px sans-serif;margin:12px}html[data-window="indicator"],html[data-window="indicator"] body{background:transparent;overflow:hidden}#events{padding-left:1.2em}
`;

const tag = (text) => createHash("sha256").update(text).digest("base64url").slice(0, 8);
const scriptName = `/assets/index-${tag(script)}.js`;
const styleName = `/assets/index-${tag(style)}.css`;

const page = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Tavik</title>
    <script type="module" crossorigin src="${scriptName}"></script>
    <link rel="stylesheet" crossorigin href="${styleName}">
  </head>
  <body>
    <h1 id="label"></h1>
    <ul id="events"></ul>
  </body>
</html>
`;

mkdirSync(join(out, "assets"), { recursive: true });
writeFileSync(join(out, "index.html"), page);
writeFileSync(join(out, scriptName), script);
writeFileSync(join(out, styleName), style);
