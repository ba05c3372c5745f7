import type { ComponentProps, ReactNode } from 'react';
import { classNames } from './class-names';
import { Spinner } from './spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'text' | 'recording' | 'destructive';

export interface ButtonProps extends Omit<ComponentProps<'button'>, 'children'> {
  variant?: ButtonVariant;
  loading?: boolean;
  icon?: ReactNode;
  iconEnd?: boolean;
  block?: boolean;
  label?: ReactNode;
}

export function Button({
  variant = 'primary',
  loading = false,
  icon,
  iconEnd = false,
  block = false,
  label,
  disabled,
  className,
  type = 'button',
  ...native
}: ButtonProps) {
  const mark = loading ? <Spinner /> : icon;
  return (
    <button
      {...native}
      type={type}
      className={classNames('kit-button', `kit-button-${variant}`, block && 'kit-button-block', className)}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
    >
      {!iconEnd && mark}
      {label != null && label !== '' && <span className="kit-button-label">{label}</span>}
      {iconEnd && mark}
    </button>
  );
}
