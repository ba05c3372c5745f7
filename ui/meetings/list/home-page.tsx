// The signed-in home screen: the user's latest meetings, searched, filtered and sorted, with the
// ways to record or import a new one.
import { type ComponentType, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { framePorts } from '../../capture';
import { useNewRecordingRequest } from '../../capture';
import { Button } from '../../base/kit/button';
import { EmptyState } from '../../base/kit/empty-state';
import { ErrorState } from '../../base/kit/error-state';
import { LoadingState } from '../../base/kit/loading-state';
import { PageHeader } from '../../base/kit/page-header';
import { Toast, type ToastTone } from '../../base/kit/toast';
import { countText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { authStore } from '../../auth';
import type { Meeting } from '../../base/api/records';
import type { MeetingListFilters } from '../cache/meeting-keys';
import { DisplayNamePrompt, useDisplayNamePrompt } from '../../onboarding';
import { MarketingConsentPrompt } from '../../onboarding';
import { SampleMeetingRow } from '../sample/sample-meeting-row';
import { sampleRowPlacement, useSampleMeetingHidden } from '../sample/sample-visibility';
import { hasFilter, useHomeList, useSyncInflightStatuses } from './meeting-list-queries';
import { INITIAL_SORT, nextSort, sortMeetings } from './meeting-sort';
import { MeetingsTable } from './meetings-table';
import { MeetingsToolbar } from './meetings-toolbar';
import '../meetings.css';

const NO_FILTERS: MeetingListFilters = { search: '', source: '', entityId: '' };

/** A recording runs or is paused in this window's store. */
function useRecordingLive(): boolean {
  return useStore(framePorts.recording, (state) => state.snapshot?.state === 'recording' || state.snapshot?.state === 'paused');
}

/** The sample meeting's call to action arrives as route state; it is taken once and cleared. */
function useStartRecordingFromRoute(start: () => void): void {
  const location = useLocation();
  const navigate = useNavigate();
  const latestStart = useRef(start);
  latestStart.current = start;
  const asked = (location.state as { startRecording?: unknown } | null)?.startRecording === true;
  useEffect(() => {
    if (!asked) return;
    navigate(location.pathname, { replace: true, state: null });
    latestStart.current();
  }, [asked, location.pathname, navigate]);
}

/** The offer of the audio check, given the whole loaded list (undefined while it loads or is filtered). */
export type AudioCheckOffer = ComponentType<{ meetings: readonly Meeting[] | undefined }>;

export function HomePage({ AudioCheckOffer }: { AudioCheckOffer?: AudioCheckOffer }) {
  const userId = authStore((state) => state.session?.user.id ?? null);
  const [filters, setFilters] = useState(NO_FILTERS);
  const [sort, setSort] = useState(INITIAL_SORT);
  const [toast, setToast] = useState<{ message: string; tone: ToastTone } | null>(null);
  const list = useHomeList(userId, filters);
  const meetings = list.data?.items ?? [];
  useSyncInflightStatuses(meetings);
  const sample = useSampleMeetingHidden(userId);
  const recordingLive = useRecordingLive();
  const displayNamePrompt = useDisplayNamePrompt();
  const requestNewRecording = useNewRecordingRequest();
  const startRecording = () => {
    if (!framePorts.recording.getState().snapshot) requestNewRecording();
  };
  useStartRecordingFromRoute(startRecording);

  const filtered = hasFilter(filters);
  const placement = sampleRowPlacement({
    flagRead: sample.flagRead,
    hidden: sample.hidden,
    filtered,
    listLoaded: list.isSuccess,
    meetingCount: meetings.length,
  });
  const sampleRow = placement && <SampleMeetingRow onHide={sample.hide} />;
  const showToast = (message: string, tone: ToastTone) => setToast({ message, tone });

  let body;
  if (list.isPending) body = <LoadingState />;
  else if (list.isError && !list.data) body = <ErrorState onRetry={() => void list.refetch()} />;
  else if (meetings.length === 0) {
    const empty = filtered ? (
      <EmptyState title={uiStrings.meetings.emptyTitle} body={uiStrings.meetings.emptyBody} />
    ) : (
      <EmptyState
        title={uiStrings.home.emptyTitle}
        body={uiStrings.home.emptyBody}
        action={<Button variant="recording" label={uiStrings.home.startRecording} disabled={recordingLive} onClick={startRecording} />}
      />
    );
    body = sampleRow ? (
      <MeetingsTable meetings={[]} sort={sort} onSortChange={(column) => setSort(nextSort(sort, column))} showToast={showToast} leadingRow={sampleRow} empty={empty} />
    ) : (
      empty
    );
  } else {
    body = (
      <>
        <p className="meetings-count" role="status">
          {countText(list.data?.total ?? meetings.length, { many: uiStrings.meetings.resultsCount, one: uiStrings.meetings.resultsCountOne })}
        </p>
        <MeetingsTable
          meetings={sortMeetings(meetings, sort)}
          sort={sort}
          onSortChange={(column) => setSort(nextSort(sort, column))}
          showToast={showToast}
          trailingRow={sampleRow}
        />
      </>
    );
  }

  return (
    <section className="home-page" data-screen="home" aria-labelledby="home-title">
      <PageHeader title={<span id="home-title">{uiStrings.home.title}</span>} subtitle={uiStrings.home.subtitle} />
      {userId && (
        <MeetingsToolbar userId={userId} filters={filters} onFiltersChange={setFilters} recordingLive={recordingLive} onStartRecording={startRecording} />
      )}
      {AudioCheckOffer && (
        <div className="home-onboarding">
          <AudioCheckOffer meetings={!filtered && list.isSuccess ? meetings : undefined} />
        </div>
      )}
      <div className="home-body">{body}</div>
      {toast && <Toast message={toast.message} tone={toast.tone} onDismiss={() => setToast(null)} />}
      <DisplayNamePrompt open={displayNamePrompt.open} onClose={displayNamePrompt.close} />
      {/* The new-recording dialog blocks it too: the prompt never opens over another dialog. */}
      <MarketingConsentPrompt blocked={recordingLive || displayNamePrompt.open} />
    </section>
  );
}
