// The sentence that introduces the program, with the key the user holds.
import { hotkeyLabel } from "../../client.js";

export function IntroSentence({ state }) {
  return (
    <>
      Hold <kbd>{hotkeyLabel(state)}</kbd> and talk. Let go, and Tavik types what you said into the app you’re using.
    </>
  );
}
