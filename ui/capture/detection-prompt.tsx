// The prompt that offers to record a meeting the core just detected, with its countdown when the
// platform records automatically and the choice to record that platform automatically from now on.
import { CalendarCheck } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { framePorts } from './frame-ports';
import { bridge } from '../base/bridge/bridge';
import { MeetingPlatform } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { Button } from '../base/kit/button';
import { Modal } from '../base/kit/modal';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { PlatformLogo } from './platform-logo';
import { type DetectionPrompt, PLATFORM_DISPLAY_NAMES, suggestedMeetingTitle } from './recording-rules';
import { StartFailure } from './start-failure';
import './capture.css';

const texts = uiStrings.detectionPrompt;

export interface DetectionDetailsCardProps {
  platform: string;
  displayName: string;
  suggestedTitle: string | null;
  countdown: number | null;
  remember: boolean;
  onRememberChange(remember: boolean): void;
  showRemember: boolean;
}

export function DetectionDetailsCard({ platform, displayName, suggestedTitle, countdown, remember, onRememberChange, showRemember }: DetectionDetailsCardProps) {
  const checkboxId = useId();
  const platformName = PLATFORM_DISPLAY_NAMES[platform];
  return (
    <div className="detection-card">
      <div className="detection-card-platform">
        <PlatformLogo platform={platform} size={18} />
        <span>{displayName}</span>
      </div>
      <p className="detection-card-label">{texts.meetingDetails}</p>
      {/* Without a window title the platform is all there is to tell about the meeting. */}
      <p className="detection-card-title" dir="auto">
        {suggestedTitle ?? displayName}
      </p>
      {countdown !== null && (
        <p className="detection-card-countdown" role="status">
          {formatText(texts.countdown, { seconds: countdown })}
        </p>
      )}
      {showRemember && (
        <label className="detection-card-remember" htmlFor={checkboxId}>
          <input id={checkboxId} type="checkbox" checked={remember} onChange={(event) => onRememberChange(event.target.checked)} />
          <span>{platformName ? formatText(texts.alwaysStart, { platform: platformName }) : texts.alwaysStartGeneric}</span>
        </label>
      )}
    </div>
  );
}

export interface DetectionPromptViewProps {
  candidate: Pick<DetectionPrompt, 'platform' | 'displayName' | 'suggestedTitle'>;
  countdown: number | null;
  remember: boolean;
  onRememberChange(remember: boolean): void;
  starting: boolean;
  errorCode: string | null;
  onStart(): void;
  onDismiss(): void;
}

/** The prompt as drawn; the caller decides what starting and dismissing do. */
export function DetectionPromptView({ candidate, countdown, remember, onRememberChange, starting, errorCode, onStart, onDismiss }: DetectionPromptViewProps) {
  return (
    <Modal
      open
      title={texts.title}
      onClose={onDismiss}
      titleAbove={
        <span className="capture-prompt-icon">
          <CalendarCheck size={28} aria-hidden="true" />
        </span>
      }
      body={
        <div className="capture-prompt-body">
          <p className="capture-prompt-line">{texts.whatHappens}</p>
          <DetectionDetailsCard
            platform={candidate.platform}
            displayName={candidate.displayName}
            suggestedTitle={candidate.suggestedTitle}
            countdown={countdown}
            remember={remember}
            onRememberChange={onRememberChange}
            showRemember={countdown === null}
          />
          {errorCode !== null && <StartFailure code={errorCode} />}
        </div>
      }
      footer={
        <div className="capture-prompt-footer">
          <div className="capture-prompt-actions">
            <Button variant="primary" label={texts.start} loading={starting} onClick={onStart} />
            <Button variant="secondary" label={countdown !== null ? texts.countdownCancel : texts.notNow} onClick={onDismiss} />
          </div>
          <p className="capture-prompt-privacy">{texts.privacyNotice}</p>
        </div>
      }
    />
  );
}

export function DetectionPromptModal() {
  const recording = framePorts.recording;
  const { candidate, countdown, starting, errorCode } = useStore(recording);
  const navigate = useNavigate();
  const [remember, setRemember] = useState(false);

  useEffect(() => {
    if (candidate === null) setRemember(false);
  }, [candidate]);

  if (candidate === null) return null;

  const dismiss = () => recording.getState().dismissCandidate();
  const start = async () => {
    const platform = MeetingPlatform().safeParse(candidate.platform);
    // The choice is stored before the recording starts; a failure to store it does not hold the start.
    if (remember && isDesktop() && platform.success) await bridge.setDetectionMode(platform.data, 'automatic').catch(() => {});
    const store = recording.getState();
    store.cancelCountdown();
    await store.start({ title: suggestedMeetingTitle(candidate), source: candidate.source, detectedPlatform: candidate.platform });
    const meetingId = recording.getState().snapshot?.meeting_id;
    if (meetingId) navigate(`/meetings/${meetingId}`);
  };

  return (
    <DetectionPromptView
      candidate={candidate}
      countdown={countdown}
      remember={remember}
      onRememberChange={setRemember}
      starting={starting}
      errorCode={errorCode}
      onStart={() => void start()}
      onDismiss={dismiss}
    />
  );
}
