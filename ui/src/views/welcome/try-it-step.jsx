// The welcome flow's last step: a box to dictate into, and a line that says
// how the attempt went.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { hotkeyLabel } from "../../client.js";
import { useBeakFollower } from "../../beak-follower.js";
import { BirdArt } from "../../components/bird-art.jsx";
import { followStatus, hasText, startFollowing, tryStatusText } from "../../welcome-steps.js";

export function TryItStep({ state, onTried }) {
  const status = state.status;
  const [text, setText] = useState("");
  const [boxFocused, setBoxFocused] = useState(true);
  // Moved on while drawing, so the line never shows a frame that belongs to
  // the state before.
  const flags = useRef(null);
  flags.current = flags.current ? followStatus(flags.current, status.state) : startFollowing(status.state);
  const tried = flags.current.hasListened && hasText(text);
  const nothingCameThrough = flags.current.attemptEnded && !hasText(text);

  useLayoutEffect(() => onTried(tried), [tried]);

  // Dictation types into whatever holds the focus: the box takes it when the
  // step appears and whenever the window comes back to the front.
  const box = useRef(null);
  useEffect(() => {
    box.current?.focus();
    const refocus = () => box.current?.focus();
    window.addEventListener("focus", refocus);
    return () => window.removeEventListener("focus", refocus);
  }, []);

  const birdRef = useBeakFollower(status.state === "listening");
  return (
    <section class="try" aria-labelledby="step-heading">
      <div class="try-head">
        <BirdArt pose="firstRun" birdRef={birdRef} className="try-bird" />
        <div>
          <h1 id="step-heading">Try it here</h1>
          <p class="lead">
            Hold <kbd>{hotkeyLabel(state)}</kbd>, say a sentence, and let go.
          </p>
        </div>
      </div>
      <textarea
        class="try-box"
        ref={box}
        data-filled={tried ? "" : undefined}
        aria-label="Your words land here"
        placeholder="Your words land here."
        spellcheck={false}
        value={text}
        onInput={(e) => setText(e.currentTarget.value)}
        onFocus={() => setBoxFocused(true)}
        onBlur={() => setBoxFocused(false)}
      />
      <p class="try-status" role="status" data-error={status.state === "error" ? "" : undefined}>
        {tryStatusText(status, tried, nothingCameThrough, boxFocused)}
      </p>
    </section>
  );
}
