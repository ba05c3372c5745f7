// One meeting's page: its header and actions; for a ready meeting its content in tabs; otherwise a
// card that says why there is nothing to show yet, with the start-processing action where it helps.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, Pencil } from 'lucide-react';
import { type ReactNode, useCallback, useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { isDesktop } from '../../base/bridge/shell';
import { ActionsMenu } from '../../base/kit/actions-menu';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { ErrorState } from '../../base/kit/error-state';
import { IconButton } from '../../base/kit/icon-button';
import { LoadingState } from '../../base/kit/loading-state';
import { StatusBadge } from '../../base/kit/status-badge';
import { type ShowToast, Toast, type ToastTone } from '../../base/kit/toast';
import { formatDate, formatDuration, formatTime, lookupByCode, normalizeLanguage, textDirection } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { AnswerSource, Meeting } from '../../base/api/records';
import { useFinalizeRejection } from '../cache/finalize-rejections';
import { invalidateMeetingQueries } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';
import { isInFlightStatus, processingRoute } from '../cache/meeting-status';
import { ExportDialog } from '../exports/export-dialog';
import { type MeetingDialog, MeetingDialogs } from '../list/meeting-dialogs';
import { useSummaryViewed } from '../../onboarding';
import { AudioPlayer } from '../player/audio-player';
import { forceFailureOf, forceMeetingProcessing, hasLocalMeetingWork } from '../processing/force-processing';
import { QuestionsView } from '../questions/questions-view';
import { TranscriptView } from '../transcript/transcript-view';
import { BackLink } from './back-link';
import { EntityChip } from './entity-chip';
import { MeetingTabs } from './meeting-tabs';
import { OutputsView } from './outputs-view';
import { usePlayerLink } from './player-link';
import { RenameMeetingDialog } from './rename-meeting-dialog';
import '../meetings.css';

const texts = uiStrings.meetingDetail;
const LOCAL_WORK_FRESH_MS = 10_000;

/** Date, time of day, length and source, joined by " · ". */
export function meetingHeaderLine(meeting: Meeting): string {
  return [
    formatDate(meeting.started_at),
    formatTime(meeting.started_at),
    formatDuration(meeting.duration_seconds),
    lookupByCode(uiStrings.meetingSource, meeting.source) ?? '',
  ]
    .filter((part) => part !== '')
    .join(' · ');
}

type Tab = 'summary' | 'transcript' | 'questions';

function ReadyContent({ meeting, showToast }: { meeting: Meeting; showToast: ShowToast }) {
  const [tab, setTab] = useState<Tab>('summary');
  const player = usePlayerLink();
  const [focusSegmentId, setFocusSegmentId] = useState<string | null>(null);
  const focusHandled = useCallback(() => setFocusSegmentId(null), []);
  const { seekTo } = player;
  const openSource = useCallback(
    (source: AnswerSource) => {
      setTab('transcript');
      setFocusSegmentId(source.transcript_segment_id);
      seekTo(source.start_ms / 1000);
    },
    [seekTo],
  );
  const tabs = [
    { key: 'summary' as const, label: texts.tabs.summary, panel: <OutputsView meetingId={meeting.id} showToast={showToast} /> },
    {
      key: 'transcript' as const,
      label: texts.tabs.transcript,
      panel: (
        <TranscriptView
          meetingId={meeting.id}
          currentTime={player.time}
          focusSegmentId={focusSegmentId}
          onFocusHandled={focusHandled}
          onSeek={player.seekTo}
        />
      ),
    },
    {
      key: 'questions' as const,
      label: texts.tabs.questions,
      panel: <QuestionsView meetingId={meeting.id} meetingSeconds={meeting.duration_seconds} onOpenSource={openSource} />,
    },
  ];
  return (
    <>
      <MeetingTabs<Tab> tabs={tabs} active={tab} onSelect={setTab} dir={textDirection(meeting.language)} lang={normalizeLanguage(meeting.language)} />
      {/* Hidden rather than unmounted on the questions tab, so that it keeps its place and sound. */}
      <div className="meeting-player" hidden={tab === 'questions'}>
        <AudioPlayer
          meetingId={meeting.id}
          durationSeconds={meeting.duration_seconds}
          onTimeUpdate={player.setTime}
          seekTarget={player.seek?.seconds ?? null}
          seekCounter={player.seek?.counter ?? 0}
        />
      </div>
    </>
  );
}

function StatusCard({ title, body, actions }: { title: string; body: string; actions: ReactNode }) {
  return (
    <Card className="meeting-status-card">
      <h2 className="meeting-status-card-title">{title}</h2>
      <p>{body}</p>
      <div className="meeting-status-card-actions">{actions}</div>
    </Card>
  );
}

function RecordingContent({ meeting, onDelete, showToast }: { meeting: Meeting; onDelete(): void; showToast: ShowToast }) {
  const cache = useQueryClient();
  const navigate = useNavigate();
  const [starting, setStarting] = useState(false);
  const localWork = useQuery({
    queryKey: meetingKeys.localSession(meeting.id),
    queryFn: () => hasLocalMeetingWork(meeting.id),
    enabled: isDesktop(),
    staleTime: LOCAL_WORK_FRESH_MS,
  });
  const back = <Button variant="secondary" label={texts.backToMeetings} onClick={() => navigate('/')} />;
  if (isDesktop() && localWork.data === false) {
    return (
      <StatusCard
        title={texts.noLocalRecordingTitle}
        body={texts.noLocalRecordingBody}
        actions={
          <>
            <Button variant="destructive" label={texts.deleteConfirm} onClick={onDelete} />
            {back}
          </>
        }
      />
    );
  }
  const start = async () => {
    setStarting(true);
    try {
      await forceMeetingProcessing(meeting.id, 'recording');
      await invalidateMeetingQueries(meeting.id, cache);
      navigate(processingRoute(meeting.id));
    } catch (error) {
      const reason = forceFailureOf(error);
      if (reason === 'no_local_session') {
        showToast(texts.noLocalRecordingTitle, 'error');
        void cache.invalidateQueries({ queryKey: meetingKeys.localSession(meeting.id) });
      } else showToast(reason === 'recording_finishing' ? texts.recordingStillFinishing : texts.forceProcessFailed, 'error');
    } finally {
      setStarting(false);
    }
  };
  return (
    <StatusCard
      title={texts.notSentTitle}
      body={texts.forceProcessHint}
      actions={
        <>
          <Button label={texts.forceProcess} loading={starting} onClick={() => void start()} />
          {back}
        </>
      }
    />
  );
}

function useMeeting(meetingId: string) {
  return useQuery({ queryKey: meetingKeys.detail(meetingId), queryFn: () => meetingsApi.getMeeting(meetingId) });
}

/**
 * A meeting the service works on, gave up on or holds is followed on its processing screen instead.
 * A cached copy can be older than the list the meeting was opened from (one stopped here stays
 * "finalizing" in it), so while it is being refreshed the choice waits for the service's answer.
 */
function useProcessingRedirect(meeting: Meeting | undefined, held: boolean, refreshing: boolean): boolean {
  const navigate = useNavigate();
  const redirect = meeting !== undefined && (held || isInFlightStatus(meeting.status) || meeting.status === 'failed');
  useEffect(() => {
    if (redirect && meeting && !refreshing) navigate(processingRoute(meeting.id), { replace: true });
  }, [redirect, meeting, refreshing, navigate]);
  return redirect;
}

export function MeetingDetailPage() {
  const meetingId = useParams().id ?? '';
  const navigate = useNavigate();
  const query = useMeeting(meetingId);
  const meeting = query.data;
  const held = useFinalizeRejection(meetingId, meeting?.status, meeting?.error_code) !== null;
  const redirecting = useProcessingRedirect(meeting, held, query.isFetching);
  useSummaryViewed(meeting?.status === 'ready');
  const [toast, setToast] = useState<{ message: string; tone: ToastTone } | null>(null);
  const [renameOpen, setRenameOpen] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [dialog, setDialog] = useState<MeetingDialog>(null);
  const showToast: ShowToast = (message, tone) => setToast({ message, tone });

  const page = (content: ReactNode) => (
    <section className="meeting-page" data-screen="meeting" data-screen-id={meetingId}>
      {content}
      {toast && <Toast message={toast.message} tone={toast.tone} onDismiss={() => setToast(null)} />}
    </section>
  );

  if (query.isPending || redirecting) return page(<LoadingState />);
  if (!meeting) {
    const notFound = query.error instanceof ApiError && query.error.code === 'not_found';
    return page(
      notFound ? (
        <ErrorState title={texts.notFound} body={texts.notFoundBody} action={<Button label={texts.backToMeetings} onClick={() => navigate('/')} />} />
      ) : (
        <ErrorState title={texts.loadFailed} body={uiStrings.errors.genericBody} onRetry={() => void query.refetch()} />
      ),
    );
  }

  let content;
  if (meeting.status === 'ready') content = <ReadyContent meeting={meeting} showToast={showToast} />;
  else if (meeting.status === 'recording') content = <RecordingContent meeting={meeting} onDelete={() => setDialog('delete')} showToast={showToast} />;
  else {
    content = (
      <StatusCard title={texts.notReadyTitle} body={texts.notReadyBody} actions={<Button variant="secondary" label={texts.backToMeetings} onClick={() => navigate('/')} />} />
    );
  }

  return page(
    <>
      <header className="meeting-header">
        <BackLink />
        <div className="meeting-header-row">
          <div className="meeting-header-text">
            <div className="meeting-title-line">
              <h1 className="meeting-title" data-clarity-mask="True">
                {meeting.title || uiStrings.meetings.untitled}
              </h1>
              <IconButton label={texts.rename} icon={<Pencil size={18} />} onClick={() => setRenameOpen(true)} />
            </div>
            <p className="meeting-header-line">{meetingHeaderLine(meeting)}</p>
            <div className="meeting-header-badges">
              <EntityChip entity={meeting.entity} onOpen={() => setDialog('entity')} />
              <StatusBadge status={meeting.status} errorCode={meeting.error_code} />
            </div>
          </div>
          <div className="meeting-header-actions">
            <Button
              variant="secondary"
              icon={<Download size={18} aria-hidden="true" />}
              label={uiStrings.common.export}
              disabled={meeting.status !== 'ready'}
              onClick={() => setExportOpen(true)}
            />
            <ActionsMenu
              label={texts.moreActions}
              items={[
                { label: texts.rename, action: () => setRenameOpen(true) },
                { label: texts.deleteConfirm, action: () => setDialog('delete'), destructive: true, separatorBefore: true },
              ]}
            />
          </div>
        </div>
      </header>
      {content}
      <RenameMeetingDialog open={renameOpen} meetingId={meeting.id} initialTitle={meeting.title} onClose={() => setRenameOpen(false)} />
      <ExportDialog open={exportOpen} meetingId={meeting.id} meetingTitle={meeting.title} onClose={() => setExportOpen(false)} showToast={showToast} />
      <MeetingDialogs meeting={meeting} shown={dialog} onClose={() => setDialog(null)} showToast={showToast} onDeleted={() => navigate('/')} />
    </>,
  );
}
