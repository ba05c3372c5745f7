import type { ComponentProps } from 'react';
import { classNames } from './class-names';

export function TextArea({ className, ...native }: ComponentProps<'textarea'>) {
  return <textarea {...native} className={classNames('kit-input', 'kit-textarea', className)} />;
}
