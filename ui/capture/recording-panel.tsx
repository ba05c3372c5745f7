// The band above the signed-in pages while a recording runs: its state, clock and title, pause or
// resume, stop and discard, and below them the notices that need the user's eye, most pressing first.
import { Pause, Play, Square } from 'lucide-react';
import { type ReactNode, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { serviceEvents } from '../base/api/service-events';
import { framePorts } from './frame-ports';
import type { RecordingSnapshot } from '../base/bridge/records';
import { hostOs, screenCapturePrivacySettingsUrl } from '../base/diagnostics/host';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { classNames } from '../base/kit/class-names';
import { LiveAnnouncer } from '../base/kit/live-announcer';
import { LtrNumber } from '../base/kit/ltr-number';
import { formatClock, formatDuration, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { type PanelWarning, panelWarnings, silenceWarningOf, writerStopped } from './recording-rules';
import { RecordingMenu } from './recording-menu';
import { openSettingsPane } from './start-failure';
import { useDeviceChangeNotice } from './use-device-change-notice';
import { useElapsedSeconds } from './use-elapsed-seconds';
import './capture.css';

const texts = uiStrings.recording;

export interface DiscardRequest {
  elapsedSeconds: number;
  wasPaused: boolean;
}

export interface RecordingPanelProps {
  snapshot: RecordingSnapshot;
  onRequestDiscard(request: DiscardRequest): void;
}

function MicOnlyNotice() {
  const onMac = hostOs() === 'macos';
  return (
    <Alert
      tone="warning"
      title={texts.micOnlyTitle}
      body={
        <>
          {texts.micOnlyBody} {onMac ? texts.micOnlyMacFix : texts.micOnlyWindowsFix}
        </>
      }
      action={
        onMac && (
          <Button variant="secondary" label={texts.openSystemSettings} onClick={() => openSettingsPane(screenCapturePrivacySettingsUrl())} />
        )
      }
    />
  );
}

export function RecordingPanel({ snapshot, onRequestDiscard }: RecordingPanelProps) {
  const recording = framePorts.recording;
  const { stopping, discarding, stopFailed } = useStore(recording);
  const navigate = useNavigate();
  const [menuOpen, setMenuOpen] = useState(false);
  const elapsed = useElapsedSeconds(snapshot);
  const deviceNotice = useDeviceChangeNotice(snapshot.audio_device_changed, snapshot.audio_device_recovering);

  const paused = snapshot.state === 'paused';
  const busy = stopping || discarding;
  const stoppedWriting = writerStopped(snapshot) && !busy;
  let stateWord: string = texts.active;
  if (discarding) stateWord = texts.discarding;
  else if (busy) stateWord = texts.stopping;
  else if (stoppedWriting) stateWord = texts.writerStoppedShort;
  else if (paused) stateWord = texts.paused;

  const silence = silenceWarningOf(snapshot);
  const silenceText =
    silence && formatText(silence.channel === 'microphone' ? texts.silenceWarningMic : texts.silenceWarningSystem, { duration: formatDuration(silence.seconds) });
  const notices: Record<PanelWarning, () => ReactNode> = {
    stopFailed: () => <Alert tone="error" title={texts.stopFailed} />,
    writerStopped: () => <Alert tone="error" title={texts.writerStopped} />,
    micOnly: () => <MicOnlyNotice />,
    silence: () => <p className="recording-panel-silence">{silenceText}</p>,
    device: () => <Alert tone="info" title={deviceNotice === 'recovering' ? texts.deviceRecovering : texts.deviceChanged} />,
    disk: () => <Alert tone="warning" title={texts.diskWarning} />,
  };

  const stop = async () => {
    const outcome = await recording.getState().stop();
    if (outcome?.meetingId) navigate('/');
  };
  const toggleMenu = () => {
    if (!menuOpen) void serviceEvents.trackEvent('recording_discard_menu_opened', { source: 'indicator' });
    setMenuOpen(!menuOpen);
  };

  let dotTone = 'recording';
  if (discarding) dotTone = 'muted';
  else if (paused) dotTone = 'warning';
  return (
    <section id="recording-indicator" className="recording-panel" aria-label={stateWord}>
      <div className="recording-panel-row">
        <span className={classNames('recording-dot', `tone-${dotTone}`, !busy && 'recording-dot-pulse')} aria-hidden="true" />
        <span className="recording-panel-state">{stateWord}</span>
        <span className="recording-panel-clock">
          <LtrNumber>{formatClock(elapsed)}</LtrNumber>
        </span>
        {snapshot.title && (
          <span className="recording-panel-title" dir="auto" title={snapshot.title}>
            {snapshot.title}
          </span>
        )}
        <div className="recording-panel-actions">
          <Button
            variant="secondary"
            icon={paused ? <Play size={16} /> : <Pause size={16} />}
            label={paused ? texts.resume : texts.pause}
            disabled={busy}
            onClick={() => void (paused ? recording.getState().resume() : recording.getState().pause())}
          />
          <Button variant="recording" icon={<Square size={14} />} label={texts.stop} loading={stopping && !discarding} disabled={busy} onClick={() => void stop()} />
          <RecordingMenu
            open={menuOpen}
            disabled={busy}
            placement="below"
            onToggle={toggleMenu}
            onClose={() => setMenuOpen(false)}
            onDiscard={() => {
              setMenuOpen(false);
              onRequestDiscard({ elapsedSeconds: elapsed, wasPaused: paused });
            }}
          />
        </div>
      </div>
      {panelWarnings({ snapshot, stopFailed, busy, deviceNotice }).map((warning) => (
        <div key={warning} className="recording-panel-notice">
          {notices[warning]()}
        </div>
      ))}
      <LiveAnnouncer message={paused ? uiStrings.a11y.recordingPaused : uiStrings.a11y.recordingActive} />
    </section>
  );
}
