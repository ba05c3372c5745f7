import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';

export type AlertTone = 'info' | 'warning' | 'error' | 'success';

const toneIcons = { info: Info, warning: TriangleAlert, error: CircleAlert, success: CircleCheck };

export interface AlertProps {
  tone?: AlertTone;
  title?: ReactNode;
  body?: ReactNode;
  icon?: ReactNode;
  action?: ReactNode;
}

/** An inline banner; errors are announced at once, the other tones as a status. */
export function Alert({ tone = 'info', title, body, icon, action }: AlertProps) {
  const ToneIcon = toneIcons[tone];
  return (
    <div className={`kit-alert kit-alert-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      <span className="kit-alert-icon">{icon ?? <ToneIcon size={20} aria-hidden="true" />}</span>
      <div className="kit-alert-text">
        {title && <p className="kit-alert-title">{title}</p>}
        {body && <p className="kit-alert-body">{body}</p>}
      </div>
      {action && <div className="kit-alert-action">{action}</div>}
    </div>
  );
}
