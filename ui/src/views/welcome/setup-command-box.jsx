// The setup command for a terminal, with a button that copies it.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Check, Copy } from "../../components/icons.jsx";

// How long "Copied" stays.
export const COPIED_MS = 2000;

// Puts the text on the clipboard: the asynchronous clipboard first, else the
// field's selection and the document's copy command. True when one of them
// took it.
async function copyText(text, field) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    field.focus();
    field.select();
    try {
      return document.execCommand("copy");
    } catch {
      return false;
    }
  }
}

export function SetupCommandBox({ command }) {
  const [copied, setCopied] = useState(false);
  const field = useRef(null);
  // Each press has its own timer and none is cut short, so the label comes
  // back 2000 ms after the first of quick presses; the panel going away
  // ends them all.
  const timers = useRef(new Set());
  const gone = useRef(false);
  useLayoutEffect(
    () => () => {
      gone.current = true;
      timers.current.forEach(clearTimeout);
    },
    [],
  );

  const copy = async () => {
    // A failed copy says nothing rather than claim success; the text is
    // left selected for the user to copy by hand.
    if (!(await copyText(command, field.current)) || gone.current) return;
    setCopied(true);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(false);
    }, COPIED_MS);
    timers.current.add(timer);
  };

  return (
    <div class="setup-command">
      <label for="setup-command">Or run this in a terminal:</label>
      <div class="setup-command-row">
        <input
          id="setup-command"
          class="command"
          readOnly
          value={command}
          ref={field}
          onFocus={(e) => e.currentTarget.select()}
        />
        <button type="button" onClick={copy}>
          {copied ? <Check /> : <Copy />}
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
    </div>
  );
}
