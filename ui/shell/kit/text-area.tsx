import type { TextareaHTMLAttributes } from 'react';
import { classNames } from './class-names';

export function TextArea({ className, ...native }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea {...native} className={classNames('kit-input', 'kit-textarea', className)} />;
}
