import type { InputHTMLAttributes } from 'react';
import { classNames } from './class-names';

export function TextInput({ className, ...native }: InputHTMLAttributes<HTMLInputElement>) {
  return <input {...native} className={classNames('kit-input', className)} />;
}
