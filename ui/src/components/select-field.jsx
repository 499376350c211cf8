// A native drop-down with a chevron. The shown choice always follows `value`:
// picking an option only reports it, and the caller decides what happens.
import { ChevronDown } from "./icons.jsx";

export function SelectField({ id, value, options, disabled, onChange }) {
  return (
    <span class="select">
      <select
        id={id}
        value={value}
        disabled={disabled}
        onChange={(e) => {
          const chosen = e.currentTarget.value;
          e.currentTarget.value = value;
          onChange(chosen);
        }}
      >
        {options.map(([optionValue, label]) => (
          <option key={optionValue} value={optionValue}>
            {label}
          </option>
        ))}
      </select>
      <ChevronDown />
    </span>
  );
}
