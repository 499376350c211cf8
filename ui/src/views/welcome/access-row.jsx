// One row of an access list, and the status line under a panel.
import { Check, CircleAlert, CircleDashed } from "../../components/icons.jsx";

export function AccessRow({ ok, title, detail, action }) {
  return (
    <li class="access-row" data-ok={ok ? "" : undefined}>
      {ok ? <Check /> : <CircleDashed />}
      <div class="access-text">
        <p class="access-title">
          {title}
          <span class="visually-hidden">{ok ? ": ready" : ": not ready yet"}</span>
        </p>
        {detail}
      </div>
      {action}
    </li>
  );
}

// Always in the document, so a screen reader hears the text when it comes.
export function PanelMessage({ text }) {
  return (
    <p class="form-error" role="status" hidden={!text}>
      <CircleAlert />
      {text}
    </p>
  );
}
