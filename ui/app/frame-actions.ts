// The main frame's ways of ending things: stopping the live recording (from the meeting-ended
// prompt, the tray or the duration cap) and quitting the application.
import { serviceEvents } from '../base/api/service-events';
import { persistSessionBeforeQuit } from '../auth/session-storage';
import { bridge } from '../base/bridge/bridge';
import type { MeetingCandidate } from '../base/bridge/records';
import type { DetectionPrompt, FramePorts, StopOutcome } from '../capture/frame-ports';

export type FinishReason = 'meeting_ended' | 'duration_cap';
export type QuitKind = 'recording' | 'upload';

export interface FrameActionsHost {
  ports: Pick<FramePorts, 'recording' | 'uploader'>;
  navigate(path: string): void;
  closeMeetingEndedPrompt(): void;
}

const ignore = () => {};

/** A detection as the prompt shows it: anything but an automatic start asks first. */
export function detectionPromptOf(event: { candidate: MeetingCandidate; mode: string; countdownSeconds: number }): DetectionPrompt {
  const { candidate, mode, countdownSeconds } = event;
  return {
    platform: candidate.platform,
    displayName: candidate.display_name,
    source: candidate.source,
    suggestedTitle: candidate.suggested_title,
    mode: mode === 'automatic' ? 'automatic' : 'ask',
    countdownSeconds,
  };
}

export function createFrameActions({ ports, navigate, closeMeetingEndedPrompt }: FrameActionsHost) {
  const recording = () => ports.recording.getState();

  /** After a stop that made a meeting: the main window comes forward on the meetings list. */
  const showStoppedMeeting = async (outcome: StopOutcome | null) => {
    if (!outcome?.meetingId) return;
    await bridge.showMainWindow().catch(ignore);
    navigate('/');
  };

  return {
    async finishActiveRecording(reason: FinishReason): Promise<void> {
      closeMeetingEndedPrompt();
      if (reason === 'meeting_ended') void serviceEvents.trackEvent('meeting_end_prompt_confirmed');
      const outcome = await recording().stop();
      // The notice says the recording was saved; a stop that failed (or joined one already running)
      // yields nothing and leaves the telling to the store's error or to the stop that runs.
      if (reason === 'duration_cap' && outcome !== null) recording().showToast('duration_capped');
      await showStoppedMeeting(outcome);
    },

    async stopFromTray(): Promise<void> {
      await showStoppedMeeting(await recording().stop());
    },

    /** The meeting-ended prompt's "keep recording". */
    keepRecording(): void {
      closeMeetingEndedPrompt();
      void serviceEvents.trackEvent('meeting_end_prompt_dismissed');
      bridge.dismissMeetingEnded().catch(ignore);
    },

    /** What a quit would cut short: a recording, chunks on their way, or nothing. */
    quitKind(): QuitKind | null {
      if (recording().snapshot !== null) return 'recording';
      if (ports.uploader.status().inFlight > 0) return 'upload';
      return null;
    },

    /** Keeps the sign-in for the next start, hides the widget and lets the core flush and exit. */
    async quitNow(): Promise<void> {
      await persistSessionBeforeQuit();
      await bridge.setWidgetVisible(false).catch(ignore);
      recording().stopPolling();
      recording().clearForQuit();
      // A refused exit leaves the application running; there is nobody left to tell but the console.
      await bridge.quitApp().catch((error: unknown) => console.error('quit_app_failed', error));
    },
  };
}

export type FrameActions = ReturnType<typeof createFrameActions>;
