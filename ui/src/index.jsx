// Start-up of the page that every window loads: mark the document with the
// window's label, keep the context menu to text fields, mount the view for
// the label.
import { render } from "preact";
import "./style.css";
import { windowLabel } from "./client.js";
import { IndicatorPill } from "./views/indicator-pill.jsx";
import { SettingsView } from "./views/settings-view.jsx";
import { WelcomeFlow } from "./views/welcome/welcome-flow.jsx";

const label = windowLabel();
document.documentElement.setAttribute("data-window", label);

document.addEventListener("contextmenu", (e) => {
  const t = e.target;
  if (!(t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement)) e.preventDefault();
});

const View = label === "indicator" ? IndicatorPill : label === "onboarding" ? WelcomeFlow : SettingsView;
render(<View />, document.getElementById("root"));
