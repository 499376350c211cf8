// The twelve outline icons of the page, always drawn with one set of
// properties: 16 px, a 2 px stroke at that size, hidden from assistive
// technology.
import {
  Check as CheckIcon,
  ChevronDown as ChevronDownIcon,
  ChevronRight as ChevronRightIcon,
  CircleAlert as CircleAlertIcon,
  CircleDashed as CircleDashedIcon,
  CircleUser as CircleUserIcon,
  Copy as CopyIcon,
  ExternalLink as ExternalLinkIcon,
  Keyboard as KeyboardIcon,
  Languages as LanguagesIcon,
  Power as PowerIcon,
  TriangleAlert as TriangleAlertIcon,
} from "lucide-preact";

export const iconProps = Object.freeze({ size: 16, strokeWidth: 2, absoluteStrokeWidth: true, "aria-hidden": "true" });

const fixed = (Icon) => () => <Icon {...iconProps} />;

export const Check = fixed(CheckIcon);
export const ChevronDown = fixed(ChevronDownIcon);
export const ChevronRight = fixed(ChevronRightIcon);
export const CircleAlert = fixed(CircleAlertIcon);
export const CircleDashed = fixed(CircleDashedIcon);
export const CircleUser = fixed(CircleUserIcon);
export const Copy = fixed(CopyIcon);
export const ExternalLink = fixed(ExternalLinkIcon);
export const Keyboard = fixed(KeyboardIcon);
export const Languages = fixed(LanguagesIcon);
export const Power = fixed(PowerIcon);
export const TriangleAlert = fixed(TriangleAlertIcon);
