import { Check, CircleAlert } from 'lucide-react';
import { meetingStatusLabel } from '../strings/format';
import { Spinner } from './spinner';

type BadgeTone = 'success' | 'danger' | 'recording' | 'muted' | 'primary';

function toneOf(status: string): BadgeTone {
  if (status === 'ready') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'recording' || status === 'paused') return 'recording';
  if (status === 'deleted') return 'muted';
  return 'primary';
}

function markOf(status: string) {
  if (status === 'ready') return <Check size={14} aria-hidden="true" />;
  if (status === 'failed') return <CircleAlert size={14} aria-hidden="true" />;
  if (status === 'recording') return <span className="kit-badge-dot animate-recording-pulse" aria-hidden="true" />;
  if (status === 'paused') return <span className="kit-badge-dot" aria-hidden="true" />;
  if (status === 'deleted') return null;
  return <Spinner size={14} />;
}

export function StatusBadge({ status, errorCode }: { status: string; errorCode?: string | null }) {
  return (
    <span className={`kit-badge kit-badge-${toneOf(status)}`}>
      {markOf(status)}
      {meetingStatusLabel(status, errorCode)}
    </span>
  );
}
