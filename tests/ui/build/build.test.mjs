// The page's build: what it writes, that it writes it the same way twice, and
// that the page, the style sheet and the fonts agree with each other.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

const root = resolve(fileURLToPath(import.meta.url), "../../../..");
let work;
const build = (name) => {
  const out = join(work, name);
  execFileSync("node", ["ui/build.mjs", "--out", out], { cwd: root, stdio: "ignore" });
  return out;
};
const files = (dir) => readdirSync(dir, { recursive: true, withFileTypes: true }).filter((e) => e.isFile())
  .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1)).sort();

before(() => (work = mkdtempSync(join(tmpdir(), "tavik-ui-build-"))));
after(() => rmSync(work, { recursive: true, force: true }));

test("the build writes the page and six tagged assets, the same bytes every time", () => {
  const [a, b] = [build("a"), build("b")];
  const names = files(a);
  // Sorted after the tags are masked: their values decide the order of index-*.css and index-*.js.
  assert.deepEqual(names.map((n) => n.replace(/-[A-Z0-9]{8}\./, "-TAG.")).sort(), [
    "assets/caprasimo-TAG.woff2",
    "assets/figtree-TAG.woff2",
    "assets/index-TAG.css",
    "assets/index-TAG.js",
    "assets/lockup-horizontal-on-dark-TAG.svg",
    "assets/lockup-horizontal-on-light-TAG.svg",
    "index.html",
  ]);
  assert.deepEqual(files(b), names);
  for (const n of names) assert.ok(readFileSync(join(a, n)).equals(readFileSync(join(b, n))), n);

  const html = readFileSync(join(a, "index.html"), "utf8");
  const script = names.find((n) => n.endsWith(".js"));
  const sheet = names.find((n) => n.endsWith(".css"));
  const head = [...html.matchAll(/<(meta|title|script|link)\b[^>]*>/g)].map((m) => m[0]);
  assert.deepEqual(head, [
    '<meta charset="UTF-8" />',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
    "<title>",
    `<script type="module" crossorigin src="/${script}">`,
    `<link rel="stylesheet" crossorigin href="/${sheet}">`,
  ]);
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
  assert.doesNotMatch(html, /style=|<script>|<style/, "nothing inline for the policy to block");

  const css = readFileSync(join(a, sheet), "utf8");
  const urls = [...css.matchAll(/url\("?([^")]+)"?\)/g)].map((m) => m[1]).sort();
  assert.deepEqual(urls, names.filter((n) => /\.(woff2|svg)$/.test(n)).map((n) => "/" + n));
  assert.equal(css.trimEnd().includes("\n"), false, "the style sheet is one line");
  const js = readFileSync(join(a, script), "utf8");
  assert.doesNotMatch(js, /\beval\(|new Function\(/, "nothing that needs unsafe-eval");
});

test("the fonts keep the page's characters, Figtree's weight axis and both versions", () => {
  const dir = build("fonts");
  const font = (name) => join(dir, files(dir).find((n) => n.startsWith(`assets/${name}-`)));
  const facts = JSON.parse(execFileSync("/usr/bin/python3", ["-c", `
import json, sys
from fontTools.ttLib import TTFont
out = {}
for path in sys.argv[1:]:
    f = TTFont(path)
    cmap = f.getBestCmap()
    out[path] = {
        "version": f["name"].getDebugName(5).split(";")[0],
        "axes": [[a.axisTag, a.minValue, a.defaultValue, a.maxValue] for a in f["fvar"].axes] if "fvar" in f else [],
        "has": [c for c in (0x20, 0x7E, 0xA0, 0xAD, 0xB7, 0xFF, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201E, 0x2026, 0x2192) if c in cmap],
        "extra": len([c for c in cmap if c > 0x2192 or 0x7F <= c < 0xA0]),
    }
print(json.dumps(out))`, font("figtree"), font("caprasimo")], { encoding: "utf8" }));
  const base = [0x20, 0x7e, 0xa0, 0xff, 0x2013, 0x2014, 0x2018, 0x2019, 0x201a, 0x201c, 0x201e, 0x2026];
  // The packaged Figtree has no U+2192 and Figtree none of U+00AD; Caprasimo has no U+00B7.
  assert.deepEqual(facts[font("figtree")], {
    version: "Version 2.002", axes: [["wght", 300, 300, 900]], has: [...base.slice(0, 3), 0xb7, ...base.slice(3)], extra: 0,
  });
  assert.deepEqual(facts[font("caprasimo")], { version: "Version 1.001", axes: [], has: [...base.slice(0, 3), 0xad, ...base.slice(3)], extra: 0 });
});
