// The way back from a page to the list it was opened from (the meetings, unless named).
import { ArrowRight } from 'lucide-react';
import { Link } from 'react-router';
import { uiStrings } from '../../base/strings/ui-strings';

export function BackLink({ to = '/', label = uiStrings.meetingDetail.backToMeetings }: { to?: string; label?: string }) {
  return (
    <Link to={to} className="back-link">
      <ArrowRight size={18} aria-hidden="true" />
      {label}
    </Link>
  );
}
