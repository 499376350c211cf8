// The logo; the style sheet draws the image for the colour scheme into it.
export function Lockup() {
  return <span class="lockup" role="img" aria-label="Tavik" />;
}
