// The bird in one of its poses. The drawings are the fixed markup texts of
// birdPoses, the only markup the page inserts; a change of pose swaps the
// drawing and keeps the span; the follower gives the new beak its opening.
import { birdPoses } from "../bird-poses.js";

export function BirdArt({ pose, birdRef, className }) {
  return (
    <span
      ref={birdRef}
      class={className ? `kivo ${className}` : "kivo"}
      aria-hidden="true"
      dangerouslySetInnerHTML={{ __html: birdPoses[pose] }}
    />
  );
}
