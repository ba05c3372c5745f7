import type { ElementType, ReactNode } from 'react';
import { classNames } from './class-names';

export function Card({ as: Element = 'section', className, children }: { as?: ElementType; className?: string; children: ReactNode }) {
  return <Element className={classNames('card', 'kit-card', className)}>{children}</Element>;
}
