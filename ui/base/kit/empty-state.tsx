import type { ReactNode } from 'react';
import { Card } from './card';

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  body?: ReactNode;
  action?: ReactNode;
  framed?: boolean;
}

export function EmptyState({ icon, title, body, action, framed = false }: EmptyStateProps) {
  const content = (
    <div className="kit-empty">
      {icon && <div className="kit-empty-icon">{icon}</div>}
      <h2 className="kit-empty-title">{title}</h2>
      {body && <p className="kit-empty-body">{body}</p>}
      {action && <div className="kit-empty-action">{action}</div>}
    </div>
  );
  return framed ? <Card>{content}</Card> : content;
}
