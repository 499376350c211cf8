// Tells the window what the pill covers once it is on the screen: without a
// compositor the window takes the pill's shape, and a window shows nothing
// of a new showing until this report (its first frame would otherwise be
// the last frame of the showing before).
import { useLayoutEffect } from "preact/hooks";
import { reportOutline } from "./client.js";

// The element's box as laid out, without the transform its entrance moves
// it by; nothing while it is hidden.
export function outlineOf(element) {
  if (!element) return null;
  const style = getComputedStyle(element);
  if (style.visibility === "hidden" || style.display === "none") return null;
  const box = element.getBoundingClientRect();
  const shift = style.transform === "none" ? new DOMMatrixReadOnly() : new DOMMatrixReadOnly(style.transform);
  return {
    x: box.left - shift.e,
    y: box.top - shift.f,
    width: box.width,
    height: box.height,
    radius: parseFloat(style.borderTopLeftRadius) || 0,
  };
}

// Reports the element behind `ref` after each change of `drawn` and each
// change of its size. The second frame after a change starts only once the
// first, which shows it, has been drawn; a hidden page runs no frames, so a
// report never comes from a page that nobody sees.
export function useOutlineReport(ref, drawn) {
  useLayoutEffect(() => {
    let frame = 0;
    const report = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          frame = 0;
          reportOutline(outlineOf(ref.current));
        });
      });
    };
    report();
    const resized = new ResizeObserver(report);
    if (ref.current) resized.observe(ref.current);
    return () => {
      resized.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [drawn]);
}
