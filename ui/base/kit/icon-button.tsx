import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { classNames } from './class-names';

export type IconButtonTone = 'neutral' | 'primary' | 'recording' | 'danger';

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'children'> {
  label: string;
  icon: ReactNode;
  tone?: IconButtonTone;
}

/** A square button whose label is both its accessible name and its tooltip; it never submits a form. */
export function IconButton({ label, icon, tone = 'neutral', className, ...native }: IconButtonProps) {
  return (
    <button
      {...native}
      type="button"
      aria-label={label}
      title={label}
      className={classNames('kit-icon-button', `kit-icon-button-${tone}`, className)}
    >
      {icon}
    </button>
  );
}
