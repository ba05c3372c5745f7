import { type ReactNode, useId } from 'react';
import { uiStrings } from '../strings/ui-strings';

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  optional?: boolean;
  /** Renders the input with the id to put on it and the described-by list (or undefined). */
  children: (id: string, describedBy: string | undefined) => ReactNode;
}

export function Field({ label, hint, error, required = false, optional = false, children }: FieldProps) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const describedBy = [hint ? hintId : null, error ? errorId : null].filter(Boolean).join(' ') || undefined;
  return (
    <div className="kit-field">
      <label className="kit-field-label" htmlFor={id}>
        {label}
        {optional && <span className="kit-field-optional"> - {uiStrings.common.optional}</span>}
        {required && (
          <span className="kit-field-required" aria-label={uiStrings.a11y.required}>
            {' *'}
          </span>
        )}
      </label>
      {children(id, describedBy)}
      {hint && (
        <p id={hintId} className="kit-field-hint">
          {hint}
        </p>
      )}
      {error && (
        <p id={errorId} className="kit-field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
