// The way back from a meeting's page to the list.
import { ArrowRight } from 'lucide-react';
import { Link } from 'react-router';
import { uiStrings } from '../../shell/strings/ui-strings';

export function BackLink() {
  return (
    <Link to="/" className="back-link">
      <ArrowRight size={18} aria-hidden="true" />
      {uiStrings.meetingDetail.backToMeetings}
    </Link>
  );
}
