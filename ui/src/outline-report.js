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
// change of its size, in the second frame after the one that draws it: a
// frame starts only once the one before has been drawn, but that was seen
// to be too little for the drawing to have reached the screen (reported a
// frame earlier, a pill just shown could show the last frame of the showing
// before). A hidden page runs no frames, so a report never comes from a page
// that nobody sees.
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
    // Each run observes anew: the first observation comes in the frame that
    // draws the change and starts the wait again from there, as a size that
    // changes later does.
    const resized = new ResizeObserver(report);
    if (ref.current) resized.observe(ref.current);
    return () => {
      resized.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [drawn]);
}
