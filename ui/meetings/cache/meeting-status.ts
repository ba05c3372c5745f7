// How the interface groups a meeting's status, and which screen a meeting opens on.
import { inFlightStatuses } from '../../base/api/records';

const IN_FLIGHT: ReadonlySet<string> = new Set(inFlightStatuses);

/** The service is still working on the meeting. */
export const isInFlightStatus = (status: string | null | undefined): boolean => status != null && IN_FLIGHT.has(status);

/** The meeting was not handed over for processing yet. */
export const isNotSubmittedStatus = (status: string | null | undefined): boolean => status === 'recording' || status === 'draft';

export const processingRoute = (id: string) => `/processing/${encodeURIComponent(id)}`;
export const meetingDetailRoute = (id: string) => `/meetings/${encodeURIComponent(id)}`;

/** The processing screen for a meeting the service works on or gave up on, else the meeting's page. */
export function meetingRoute(id: string, status: string): string {
  return isInFlightStatus(status) || status === 'failed' ? processingRoute(id) : meetingDetailRoute(id);
}
