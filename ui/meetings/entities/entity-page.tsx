// "/entities/:id": one person's or company's meetings, newest first.
import { useQuery } from '@tanstack/react-query';
import { useParams } from 'react-router';
import { EmptyState } from '../../base/kit/empty-state';
import { ErrorState } from '../../base/kit/error-state';
import { LoadingState } from '../../base/kit/loading-state';
import { PageHeader } from '../../base/kit/page-header';
import { StatusBadge } from '../../base/kit/status-badge';
import { formatDate, formatDuration } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { meetingKeys } from '../cache/meeting-keys';
import { BackLink } from '../detail/back-link';
import { useSyncInflightStatuses } from '../list/meeting-list-queries';
import { useEntityMeetings, useSignedInUserId } from './entity-list-queries';
import { entityTypeText, meetingCountText } from './entity-text';
import { MeetingLink } from './meeting-link';
import './entities.css';

const texts = uiStrings.entities;

export function EntityPage() {
  const entityId = useParams().id ?? '';
  const userId = useSignedInUserId();
  const entity = useQuery({
    queryKey: meetingKeys.entity(userId ?? '', entityId),
    queryFn: async () => (await meetingsApi.listEntities()).find((candidate) => candidate.id === entityId) ?? null,
    enabled: userId !== null,
  });
  const meetings = useEntityMeetings(userId, entityId);
  const items = meetings.data?.items ?? [];
  useSyncInflightStatuses(items);

  const known = entity.data;
  const count = known?.meeting_count ?? (meetings.data ? items.length : null);
  const subtitle = known ? [entityTypeText(known.type), ...(count !== null ? [meetingCountText(count)] : [])].join(' · ') : undefined;

  let content;
  if (meetings.isPending) content = <LoadingState />;
  else if (meetings.isError && !meetings.data) content = <ErrorState onRetry={() => void meetings.refetch()} />;
  else if (items.length === 0) content = <EmptyState title={texts.noMeetings} body={texts.noMeetingsBody} framed />;
  else {
    content = (
      <ul className="entity-meetings">
        {items.map((meeting) => (
          <li key={meeting.id}>
            <MeetingLink meetingId={meeting.id} status={meeting.status}>
              <span className="entity-meeting-title" dir="auto">
                {meeting.title || uiStrings.meetings.untitled}
              </span>
              <span className="entity-meeting-meta">
                {formatDate(meeting.started_at)} · {formatDuration(meeting.duration_seconds)}
              </span>
              <StatusBadge status={meeting.status} errorCode={meeting.error_code} />
            </MeetingLink>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section className="entity-page" data-screen="entity" data-screen-id={entityId}>
      <BackLink to="/entities" label={texts.backToList} />
      <PageHeader title={known?.name ?? uiStrings.nav.entities} subtitle={subtitle} />
      {content}
    </section>
  );
}
