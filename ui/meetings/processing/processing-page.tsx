// The processing screen of one meeting: the five steps as the service reports them, the failure
// with its explanation and retry, and the way to start processing a meeting the service still
// counts as recording.
import { useQueryClient } from '@tanstack/react-query';
import { Check } from 'lucide-react';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { ErrorState } from '../../base/kit/error-state';
import { LoadingState } from '../../base/kit/loading-state';
import { PageHeader } from '../../base/kit/page-header';
import { Spinner } from '../../base/kit/spinner';
import { Toast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import { useMeetingReadyEmail } from '../../base/api/meeting-ready-email';
import type { ProcessingStatus } from '../../base/api/records';
import { type RefusalCode, finalizeRejectionCode, useFinalizeRejection } from '../cache/finalize-rejections';
import { invalidateMeetingQueries } from '../cache/meeting-cache';
import { meetingDetailRoute } from '../cache/meeting-status';
import { SupportDialog, useSupportEmail } from '../../support';
import { forceFailureOf, forceMeetingProcessing, type ForceMode } from './force-processing';
import { HeldMeetingNotice } from './held-meeting';
import { failureTexts, PROCESSING_STEPS, type StepState, stepStates } from './processing-steps';
import { isNotFound, useProcessingStatus } from './processing-status-query';
import '../meetings.css';

const texts = uiStrings.processing;

function StepList({ status }: { status: string | undefined }) {
  const states = stepStates(status);
  const word: Record<StepState, string> = { done: texts.stepDone, active: texts.stepActive, waiting: texts.stepWaiting };
  return (
    <ol className="processing-steps">
      {PROCESSING_STEPS.map((step, index) => {
        const state = states[index]!;
        return (
          <li key={step} className="processing-step" data-state={state}>
            <span className="processing-step-mark" aria-hidden="true">
              {state === 'done' ? <Check size={16} /> : state === 'active' ? <Spinner size={16} /> : index + 1}
            </span>
            <span className="processing-step-label">{texts.steps[step]}</span>
            <span className="processing-step-state">{word[state]}</span>
          </li>
        );
      })}
    </ol>
  );
}

/** The toast text of a failed retry or start; null for a held meeting, which shows its notice instead. */
function forceFailureToast(error: unknown): string | null {
  if (finalizeRejectionCode(error) !== null) return null;
  const reason = forceFailureOf(error);
  if (reason === 'no_local_session') return uiStrings.meetingDetail.noLocalRecordingTitle;
  if (reason === 'recording_finishing') return uiStrings.meetingDetail.recordingStillFinishing;
  return uiStrings.meetingDetail.forceProcessFailed;
}

function useForceProcessing(meetingId: string) {
  const cache = useQueryClient();
  const [running, setRunning] = useState<ForceMode | null>(null);
  const [held, setHeld] = useState<{ code: RefusalCode; retry: boolean } | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const run = async (mode: ForceMode) => {
    if (running) return;
    setRunning(mode);
    setHeld(null);
    try {
      await forceMeetingProcessing(meetingId, mode);
      await invalidateMeetingQueries(meetingId, cache);
    } catch (error) {
      const code = finalizeRejectionCode(error);
      if (code) setHeld({ code, retry: mode === 'failed' });
      setToast(forceFailureToast(error));
    } finally {
      setRunning(null);
    }
  };
  return { running, held, toast, clearToast: () => setToast(null), run: (mode: ForceMode) => void run(mode) };
}

interface FailurePanelProps {
  meetingId: string;
  status: ProcessingStatus;
  retry(): void;
  retrying: boolean;
}

function FailurePanel({ meetingId, status, retry, retrying }: FailurePanelProps) {
  const navigate = useNavigate();
  const failure = failureTexts(status.error_code, status.error_message_user);
  const email = useSupportEmail();
  const [reporting, setReporting] = useState(false);
  return (
    <>
      <div className="processing-failure" role="alert">
        <p className="processing-failure-message">{failure.message}</p>
        <p>{failure.explanation}</p>
      </div>
      <div className="processing-actions">
        {failure.retryOffered && <Button label={uiStrings.meetingDetail.forceProcessRetry} loading={retrying} onClick={retry} />}
        <Button variant="secondary" label={texts.contactSupport} onClick={() => setReporting(true)} />
        <Button variant="secondary" label={uiStrings.meetingDetail.backToMeetings} onClick={() => navigate('/')} />
      </div>
      <p className="processing-hint">{texts.contactSupportHint}</p>
      <SupportDialog
        open={reporting}
        onClose={() => setReporting(false)}
        initialEmail={email}
        report={{ meetingId, errorCode: status.error_code ?? null }}
      />
    </>
  );
}

export function ProcessingPage() {
  const meetingId = useParams().id ?? '';
  const navigate = useNavigate();
  const query = useProcessingStatus(meetingId);
  const status = query.data;
  const heldCode = useFinalizeRejection(meetingId, status?.status, status?.error_code);
  const readyEmail = useMeetingReadyEmail();
  const force = useForceProcessing(meetingId);
  const back = <Button variant="secondary" label={uiStrings.meetingDetail.backToMeetings} onClick={() => navigate('/')} />;

  let content;
  if (isNotFound(query.error)) {
    content = (
      <>
        <PageHeader title={texts.meetingDeletedTitle} />
        <Card>
          <p>{texts.meetingDeletedBody}</p>
          <div className="processing-actions">
            <Button label={texts.backHome} onClick={() => navigate('/')} />
          </div>
        </Card>
      </>
    );
  } else if (heldCode) {
    content = (
      <>
        <PageHeader title={texts.heldTitle} />
        <Card>
          <HeldMeetingNotice code={heldCode} retry={false} />
          <div className="processing-actions">{back}</div>
        </Card>
      </>
    );
  } else if (!status && query.isError) {
    content = <ErrorState onRetry={() => void query.refetch()} />;
  } else if (!status) {
    content = <LoadingState />;
  } else {
    const failed = status.status === 'failed';
    const ready = status.status === 'ready';
    let subtitle: string | undefined;
    if (!failed && !ready) subtitle = readyEmail.data === true ? texts.emailWhenReady : texts.body;
    content = (
      <>
        <PageHeader title={failed ? texts.failedTitle : texts.title} subtitle={subtitle} />
        <Card className="processing-card">
          <StepList status={status.status} />
          {failed && <FailurePanel meetingId={meetingId} status={status} retry={() => force.run('failed')} retrying={force.running === 'failed'} />}
          {force.held && <HeldMeetingNotice code={force.held.code} retry={force.held.retry} />}
          {status.status === 'recording' && (
            <div className="processing-box">
              <p>{uiStrings.meetingDetail.forceProcessHint}</p>
              <Button label={uiStrings.meetingDetail.forceProcess} loading={force.running === 'recording'} onClick={() => force.run('recording')} />
            </div>
          )}
          {ready && (
            <div className="processing-box processing-ready" role="status">
              <p>{texts.readyNotice}</p>
              <Button label={texts.openMeeting} onClick={() => navigate(meetingDetailRoute(meetingId))} />
            </div>
          )}
          {!ready && !failed && <p className="processing-hint">{texts.closeHint}</p>}
        </Card>
      </>
    );
  }
  return (
    <section className="processing-page" data-screen="processing" data-screen-id={meetingId}>
      {content}
      {force.toast && <Toast tone="error" message={force.toast} onDismiss={force.clearToast} />}
    </section>
  );
}
