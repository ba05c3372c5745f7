// The sample meeting's own page: a read-only summary and transcript, and the call to record a real one.
import { Copy } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { Alert } from '../../base/kit/alert';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { IconButton } from '../../base/kit/icon-button';
import { type ShowToast, Toast, type ToastTone } from '../../base/kit/toast';
import { formatDuration, formatOffset } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { bulletLines, copyText } from '../detail/copy-text';
import { BackLink } from '../detail/back-link';
import { MeetingTabs } from '../detail/meeting-tabs';
import { outputTitle } from '../detail/output-card';
import { SummaryText } from '../detail/summary-text';
import { SAMPLE_MEETING } from './sample-meeting';
import '../meetings.css';

type Tab = 'summary' | 'transcript';

function SampleSummary({ showToast }: { showToast: ShowToast }) {
  return (
    <div className="outputs-view">
      {SAMPLE_MEETING.outputs.map((output) => (
        <Card key={output.type} className="output-card">
          <header className="output-card-header">
            <h2 className="output-card-title">{outputTitle(output.type)}</h2>
            <div className="output-card-actions">
              <IconButton label={uiStrings.common.copy} icon={<Copy size={18} />} onClick={() => copyText(output.text, showToast)} />
            </div>
          </header>
          <SummaryText text={output.text} />
        </Card>
      ))}
      <Card className="output-card">
        <header className="output-card-header">
          <h2 className="output-card-title">{uiStrings.outputs.uncertainties}</h2>
        </header>
        <SummaryText text={bulletLines(SAMPLE_MEETING.uncertainties)} />
      </Card>
    </div>
  );
}

const speakerOf = (id: string) => SAMPLE_MEETING.speakers.find((speaker) => speaker.id === id)!;

function SpeakerName({ id }: { id: string }) {
  const speaker = speakerOf(id);
  return (
    <span className="speaker-name">
      <span className="speaker-dot" data-color={speaker.colorToken} aria-hidden="true" />
      {speaker.name}
    </span>
  );
}

function SampleTranscript() {
  return (
    <div className="sample-transcript">
      <Card className="sample-speakers">
        <h2 className="output-card-title">{uiStrings.transcript.speakers}</h2>
        <ul>
          {SAMPLE_MEETING.speakers.map((speaker) => (
            <li key={speaker.id}>
              <SpeakerName id={speaker.id} />
            </li>
          ))}
        </ul>
      </Card>
      <Card className="sample-segments">
        <ol>
          {SAMPLE_MEETING.segments.map((segment) => (
            <li key={segment.startMs} className="transcript-segment">
              <div className="transcript-segment-meta">
                <SpeakerName id={segment.speakerId} />
                <span className="ltr-num" dir="ltr">
                  {formatOffset(segment.startMs)}
                </span>
              </div>
              <p>{segment.text}</p>
            </li>
          ))}
        </ol>
      </Card>
    </div>
  );
}

export function SampleMeetingPage() {
  const navigate = useNavigate();
  const [tab, setTab] = useState<Tab>('summary');
  const [toast, setToast] = useState<{ message: string; tone: ToastTone } | null>(null);
  const showToast: ShowToast = (message, tone) => setToast({ message, tone });
  const tabs = [
    { key: 'summary' as const, label: uiStrings.meetingDetail.tabs.summary, panel: <SampleSummary showToast={showToast} /> },
    { key: 'transcript' as const, label: uiStrings.meetingDetail.tabs.transcript, panel: <SampleTranscript /> },
  ];
  return (
    <section className="meeting-page" data-screen="sample-meeting">
      <header className="meeting-header">
        <BackLink />
        <h1 className="meeting-title">{SAMPLE_MEETING.title}</h1>
        <p className="meeting-header-line">{[formatDuration(SAMPLE_MEETING.durationSeconds), uiStrings.sampleMeeting.source].join(' · ')}</p>
      </header>
      <Alert
        tone="info"
        body={uiStrings.sampleMeeting.banner}
        action={<Button variant="recording" label={uiStrings.sampleMeeting.cta} onClick={() => navigate('/', { state: { startRecording: true } })} />}
      />
      <MeetingTabs<Tab> tabs={tabs} active={tab} onSelect={setTab} dir="rtl" lang="he" />
      {toast && <Toast message={toast.message} tone={toast.tone} onDismiss={() => setToast(null)} />}
    </section>
  );
}
