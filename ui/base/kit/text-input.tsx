import type { ComponentProps } from 'react';
import { classNames } from './class-names';

export function TextInput({ className, ...native }: ComponentProps<'input'>) {
  return <input {...native} className={classNames('kit-input', className)} />;
}
