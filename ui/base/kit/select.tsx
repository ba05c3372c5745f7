import { ChevronDown } from 'lucide-react';
import { type SelectHTMLAttributes, useState } from 'react';
import { classNames } from './class-names';

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'defaultValue' | 'children'> {
  value?: string;
  defaultValue?: string;
  options: SelectOption[];
}

/** Longer option texts are cut by the drop-down's width, so the whole text becomes its tooltip. */
const TOOLTIP_AFTER_CHARACTERS = 22;

export function Select({ value, defaultValue, options, className, onChange, onFocus, onBlur, ...native }: SelectProps) {
  const [focused, setFocused] = useState(false);
  const [uncontrolled, setUncontrolled] = useState(defaultValue ?? options[0]?.value ?? '');
  const current = value ?? uncontrolled;
  const selectedText = options.find((option) => option.value === current)?.label.trim() ?? '';
  return (
    <span className={classNames('kit-select', className)} data-focused={focused}>
      <select
        {...native}
        className="kit-input kit-select-native"
        value={current}
        title={selectedText.length > TOOLTIP_AFTER_CHARACTERS ? selectedText : undefined}
        onChange={(event) => {
          if (value === undefined) setUncontrolled(event.target.value);
          onChange?.(event);
        }}
        onFocus={(event) => {
          setFocused(true);
          onFocus?.(event);
        }}
        onBlur={(event) => {
          setFocused(false);
          onBlur?.(event);
        }}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      <ChevronDown className="kit-select-chevron" size={18} aria-hidden="true" />
    </span>
  );
}
