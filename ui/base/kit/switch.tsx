import { type ReactNode, useId } from 'react';

export interface SwitchProps {
  label: ReactNode;
  hint?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}

/** A full-width row that acts as one on/off switch; the caller holds its state. */
export function Switch({ label, hint, checked, onChange, disabled = false }: SwitchProps) {
  const id = useId();
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-describedby={hint ? `${id}-hint` : undefined}
      disabled={disabled}
      className="kit-switch"
      onClick={() => onChange(!checked)}
    >
      <span className="kit-switch-text">
        <span className="kit-switch-label">{label}</span>
        {hint && (
          <span id={`${id}-hint`} className="kit-switch-hint">
            {hint}
          </span>
        )}
      </span>
      <span className="kit-switch-track" data-checked={checked} aria-hidden="true">
        <span className="kit-switch-thumb" />
      </span>
    </button>
  );
}
