// The bird, drawn once as markup text per pose. All poses share one art frame
// (x right, y down, facing right); each pose places that frame in its own view
// box and turns the head about its centre (92, 36).

const SVG_NS = "http://www.w3.org/2000/svg";

// The outlines between the fixed points of the frame.
const TAIL = "M40 62Q22 71 6 84L12 88 10 94Q24 91 36 86Z";
// Down the back from the back of the head, round the belly and the breast to
// the throat, then the head's large arc round the front back to the start.
const BODY = "M79.27 23.27C62 34 42 52 26 72C34 88 50 96 66 96C84 96 95 84 95 70C95 62 96.6 57 98.16 52.91A18 18 0 1 0 79.27 23.27Z";
const HOOD = "M79.27 23.27A18 18 0 1 1 98.16 52.91C95 60 92 66 88 70C80 58 77 40 79.27 23.27Z";
const WING = "M54.92 44.6C42 54 33 62 26 72C42 71 58 68 72 62C68 52 62 46 54.92 44.6Z";
const CREST = "M75 31C71 25 70 18 71 12C77 17 81 23 84 29ZM83 25C84 18 86 11 89 6C91 12 92 19 92 25Z";
const BEAK_UPPER = "M-4 .5C-4-3-1-6.5 4-6.5C10-6.5 16-4 21 0Z";
const BEAK_LOWER = "M-4-.5L19.74 .2C15 2.6 8 5.3 0 5.3C-3 5.3-4 3-4-.5Z";

const FLAME_BRIGHT = "#FF7A2F";
const FLAME = "#F26A1B";
const SKY_BRIGHT = "#5CBDF0";
const SKY = "#3FA9E6";
const INK = "#17120D";
const PAPER = "#FFFFFF";

const SMALL = { size: 40, place: "translate(-1.42 1.78) scale(0.32)" };
const LARGE = { size: 64, place: "translate(-2.05 3.03) scale(0.51)" };

const path = (cls, fill, d) => `<path class="${cls}" fill="${fill}" d="${d}"/>`;
const circle = (cls, fill, cx, cy, r) =>
  `<circle${cls ? ` class="${cls}"` : ""} fill="${fill}" cx="${cx}" cy="${cy}" r="${r}"/>`;
const beak = (fill) =>
  `<g class="beak" transform="translate(108.25 38.87)">` +
  `<path class="beak-upper" transform="rotate(0.00)" fill="${fill}" d="${BEAK_UPPER}"/>` +
  `<path class="beak-lower" transform="rotate(0.00)" fill="${fill}" d="${BEAK_LOWER}"/></g>`;

function drawing({ size, place }, { className, defs = "", birdMask, parts, headTurn, head }) {
  const cls = className ? ` class="${className}"` : "";
  const mask = birdMask ? ` mask="${birdMask}"` : "";
  return (
    `<svg xmlns="${SVG_NS}"${cls} width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">` +
    `<g transform="${place}">${defs}<g class="bird"${mask}>${parts}` +
    `<g class="head" transform="rotate(${headTurn} 92 36)">${head}</g></g></g></svg>`
  );
}

const smallBird = (headTurn, head) =>
  drawing(SMALL, { parts: path("tail", FLAME_BRIGHT, TAIL) + path("body", FLAME_BRIGHT, BODY), headTurn, head });

// The see-through eye of the dark first-run bird: a hole cut where the eye
// sits after the head's turn.
const EYE_MASK =
  `<defs><mask id="eye17" maskUnits="userSpaceOnUse" x="-200" y="-200" width="800" height="800">` +
  `<rect fill="#fff" x="-200" y="-200" width="800" height="800"/>` +
  `<g transform="rotate(-20 92 36)"><circle fill="#000" cx="97.5" cy="30.5" r="3.8"/></g></mask></defs>`;

export const birdPoses = Object.freeze({
  listening: smallBird(-20, circle("eye", INK, 97.5, 30.5, 3.8) + beak(SKY_BRIGHT)),
  transcribing: smallBird(-4, circle("eye", INK, 97.5, 30.5, 3.8) + beak(SKY_BRIGHT)),
  error: smallBird(16, path("crest", FLAME_BRIGHT, CREST) + circle("eye", INK, 97.5, 30.5, 4.75) + beak(SKY_BRIGHT)),
  firstRun:
    drawing(LARGE, {
      className: "on-light",
      parts: path("tail", INK, TAIL) + path("body", FLAME, BODY) + path("hood", INK, HOOD) + path("wing", INK, WING),
      headTurn: -20,
      head:
        `<g class="eye">${circle("", PAPER, 97.5, 30.5, 3.8)}${circle("", INK, 98.3, 30.1, 1.7)}</g>` + beak(SKY),
    }) +
    drawing(LARGE, {
      className: "on-dark",
      defs: EYE_MASK,
      birdMask: "url(#eye17)",
      parts: path("tail", FLAME_BRIGHT, TAIL) + path("body", FLAME_BRIGHT, BODY),
      headTurn: -20,
      head: beak(SKY_BRIGHT),
    }),
});
