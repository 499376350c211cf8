// Builds the page into one folder: index.html and assets/<name>-<tag>.<ext>
// (the script, the style sheet, two fonts cut to the page's characters and
// the two logos). The same sources give the same bytes.
//   node ui/build.mjs --out DIR
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..");

const FONTS = {
  figtree: {
    source: "node_modules/@fontsource-variable/figtree/files/figtree-latin-wght-normal.woff2",
    ranges: "0020-007E,00A0-00AC,00AE-00FF,2013,2014,2018-201A,201C-201E,2026,2192",
    // The packaged Figtree has no arrow; the next family of the text stack draws it.
    mayLack: [0x2192],
  },
  caprasimo: {
    source: "node_modules/@fontsource/caprasimo/files/caprasimo-latin-400-normal.woff2",
    ranges: "0020-007E,00A0-00B6,00B8-00FF,2013,2014,2018-201A,201C-201E,2026",
    mayLack: [],
  },
};

function parseArgs(argv) {
  const at = argv.indexOf("--out");
  if (at < 0 || !argv[at + 1]) {
    console.error("usage: node ui/build.mjs --out DIR");
    process.exit(2);
  }
  return resolve(argv[at + 1]);
}

function subsetFonts(dir) {
  for (const [name, font] of Object.entries(FONTS)) {
    const out = join(dir, `${name}.woff2`);
    // Debian's fontTools belongs to the system Python, whatever python3 is on PATH.
    const report = JSON.parse(
      execFileSync("/usr/bin/python3", [join(here, "tools/subset-font.py"), join(root, font.source), out, font.ranges], {
        encoding: "utf8",
      }),
    );
    const unexpected = report.missing.filter((c) => !font.mayLack.includes(c));
    if (unexpected.length) {
      const list = unexpected.map((c) => "U+" + c.toString(16).toUpperCase().padStart(4, "0")).join(" ");
      throw new Error(`${name} lacks ${list}`);
    }
  }
}

// The style sheet names the fonts as "font:<file>": they are made by this build.
const fontFiles = (dir) => ({
  name: "fonts",
  setup(build) {
    build.onResolve({ filter: /^font:/ }, (args) => ({ path: join(dir, args.path.slice(5)) }));
  },
});

function page(script, styleSheet) {
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Tavik</title>
    <script type="module" crossorigin src="/${script}"></script>
    <link rel="stylesheet" crossorigin href="/${styleSheet}">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;
}

function listFiles(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? listFiles(p) : [p];
  });
}

async function main() {
  const out = parseArgs(process.argv.slice(2));
  const work = mkdtempSync(join(tmpdir(), "tavik-ui-"));
  try {
    subsetFonts(work);
    const staging = join(work, "out");
    const result = await esbuild.build({
      absWorkingDir: root,
      entryPoints: [join(here, "src/index.jsx")],
      bundle: true,
      format: "esm",
      minify: true,
      target: "es2022",
      jsx: "automatic",
      jsxImportSource: "preact",
      loader: { ".woff2": "file", ".svg": "file" },
      outdir: join(staging, "assets"),
      entryNames: "[name]-[hash]",
      assetNames: "[name]-[hash]",
      publicPath: "/assets",
      legalComments: "none",
      metafile: true,
      logLevel: "warning",
      plugins: [fontFiles(work)],
    });
    const outputs = Object.keys(result.metafile.outputs).map((p) => relative(staging, resolve(root, p)));
    const script = outputs.find((p) => p.endsWith(".js"));
    const styleSheet = outputs.find((p) => p.endsWith(".css"));
    writeFileSync(join(staging, "index.html"), page(script, styleSheet));
    for (const file of listFiles(staging)) {
      const name = relative(staging, file);
      if (name !== "index.html" && !/^assets\/[a-z0-9-]+-[A-Z0-9]{8}\.(js|css|woff2|svg)$/.test(name)) {
        throw new Error(`unexpected output ${name}`);
      }
    }
    rmSync(out, { recursive: true, force: true });
    mkdirSync(dirname(out), { recursive: true });
    execFileSync("cp", ["-r", staging, out]);
    console.log(`built ${listFiles(out).length} files into ${basename(out)}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
