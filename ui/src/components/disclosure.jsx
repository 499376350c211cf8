// An "Advanced" disclosure. Opening it by hand brings what it reveals into
// view: in a window taller than its content the new lines would otherwise
// open below the footer, and the overlay scroll bar shows only once the user
// scrolls, so nothing would seem to happen.
import { useRef } from "preact/hooks";
import { ChevronRight } from "./icons.jsx";

const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;

// `open`: whether it starts open; afterwards the user opens and closes it.
export function Disclosure({ open = false, children }) {
  // Only a press of the summary reveals: a disclosure that starts open also
  // fires "toggle", and must not scroll the window as it appears.
  const pressed = useRef(false);
  const reveal = (e) => {
    const details = e.currentTarget;
    if (!pressed.current || !details.open) return;
    pressed.current = false;
    // "nearest" leaves a disclosure that is already in view where it is.
    details.scrollIntoView({ block: "nearest", behavior: reducedMotion() ? "auto" : "smooth" });
  };
  return (
    <details class="disclosure" open={open} onToggle={reveal}>
      <summary onClick={() => (pressed.current = true)}>
        <ChevronRight />
        Advanced
      </summary>
      {children}
    </details>
  );
}
