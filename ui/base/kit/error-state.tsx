import { CircleAlert } from 'lucide-react';
import type { ReactNode } from 'react';
import { uiStrings } from '../strings/ui-strings';
import { Button } from './button';
import { Card } from './card';

export interface ErrorStateProps {
  title?: ReactNode;
  body?: ReactNode;
  onRetry?: () => void;
  action?: ReactNode;
}

export function ErrorState({ title = uiStrings.errors.generic, body = uiStrings.errors.genericBody, onRetry, action }: ErrorStateProps) {
  return (
    <Card className="kit-error-state">
      <CircleAlert className="kit-error-state-icon" size={28} aria-hidden="true" />
      <h2 className="kit-error-state-title">{title}</h2>
      <p className="kit-error-state-body">{body}</p>
      <div className="kit-error-state-actions">
        {onRetry && <Button variant="secondary" label={uiStrings.common.retry} onClick={onRetry} />}
        {action}
      </div>
    </Card>
  );
}
