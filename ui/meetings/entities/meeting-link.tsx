// One meeting in a list of cards, opening like a row of the home list: not while this computer
// records it, the busy notice while the service works on it, else its screen.
import { type ReactNode, useState } from 'react';
import { useNavigate } from 'react-router';
import type { Meeting } from '../../base/api/records';
import { isInFlightStatus, meetingRoute } from '../cache/meeting-status';
import { useIsLiveRecording } from '../list/meeting-row';
import { ProcessingBusyDialog } from '../list/processing-busy-dialog';
import { openingCell } from '../list/row-opening';

export function MeetingLink({ meetingId, status, children }: { meetingId: string; status: Meeting['status']; children: ReactNode }) {
  const navigate = useNavigate();
  const live = useIsLiveRecording({ id: meetingId, status });
  const [busyOpen, setBusyOpen] = useState(false);
  if (live) return <div className="meeting-link card">{children}</div>;
  const open = () => (isInFlightStatus(status) ? setBusyOpen(true) : navigate(meetingRoute(meetingId, status)));
  return (
    <>
      <div className="meeting-link meeting-link-open card" role="link" onClick={open} {...openingCell(open)}>
        {children}
      </div>
      <ProcessingBusyDialog open={busyOpen} meetingId={meetingId} onClose={() => setBusyOpen(false)} />
    </>
  );
}
