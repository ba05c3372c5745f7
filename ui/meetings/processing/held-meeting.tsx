// A meeting the service refused to process because it is longer than the product's limit: a badge
// for the lists and a notice for the processing screen.
import { CircleAlert } from 'lucide-react';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { RefusalCode } from '../cache/finalize-rejections';

const MEETING_LIMIT_HOURS = 5;

export function heldMeetingText(code: RefusalCode, afterRetry: boolean): string {
  const texts = afterRetry ? uiStrings.processing.retryBlocked : uiStrings.processing.finalizeBlocked;
  return formatText(texts[code], { hours: MEETING_LIMIT_HOURS });
}

export function HeldMeetingBadge({ code }: { code: RefusalCode }) {
  return (
    <span className="kit-badge held-badge" title={heldMeetingText(code, false)}>
      <CircleAlert size={14} aria-hidden="true" />
      {uiStrings.processing.finalizeBlocked.badge}
    </span>
  );
}

export function HeldMeetingNotice({ code, retry }: { code: RefusalCode; retry: boolean }) {
  return (
    <div className="held-notice" role="status">
      <CircleAlert size={20} aria-hidden="true" />
      <p>{heldMeetingText(code, retry)}</p>
    </div>
  );
}
