// How the main frame ties the capture side to the session and to the core's events: the uploader
// and the recording store's polling while someone is signed in, the recovery of interrupted
// recordings, the listeners for detection, meeting ends, caps, the tray and the widget, and the
// duration-cap watch.
import { useEffect, useRef } from 'react';
import * as z from 'zod/mini';
import { serviceEvents } from '../base/api/service-events';
import { bridge, invokeCommand } from '../base/bridge/bridge';
import {
  onMeetingDetected,
  onMeetingEnded,
  onMeetingProcessing,
  onRecordingCapped,
  onRecordingDurationCapped,
  onRecordingStopped,
  onTrayEvent,
  onUploadWorkReady,
  onWidgetDiscardRequested,
  onWidgetError,
  type WidgetDiscardRequest,
} from '../base/bridge/events';
import { MeetingDetectedEvent } from '../base/bridge/records';
import { onFirstUse } from '../base/first-use';
import { isDesktop, type Unlisten } from '../base/bridge/shell';
import { recordedSecondsOf } from '../capture/recording-rules';
import type { RecordingSnapshot } from '../base/bridge/records';
import { createDurationCapWatch } from './duration-cap';
import { detectionPromptOf, type FrameActions } from './frame-actions';
import { framePorts } from '../capture/frame-ports';

const ignore = () => {};

/** A detection the core kept for a page that was not listening yet; its mode may be anything. */
const pendingDetection = onFirstUse(() => z.nullable(z.extend(MeetingDetectedEvent(), { mode: z.string() })));

/**
 * While a user is signed in: the uploader and the snapshot polling run, interrupted recordings are recovered, and
 * `onKeyMismatch` hears of interrupted recordings that this computer's key does not open.
 */
export function useSignedInCapture(userId: string | null, onKeyMismatch: () => void = ignore): void {
  const keyMismatch = useRef(onKeyMismatch);
  keyMismatch.current = onKeyMismatch;
  useEffect(() => {
    const { recording, uploader } = framePorts;
    uploader.bindAccount(userId);
    if (userId === null) {
      uploader.stop();
      recording.getState().stopPolling();
      return;
    }
    uploader.start();
    recording.getState().startPolling();
    if (isDesktop()) {
      framePorts
        .recoverInterruptedSessions()
        .then((outcome) => {
          uploader.kick();
          if (outcome.keyMismatched > 0) keyMismatch.current();
        })
        .catch(ignore);
    }
    return () => {
      uploader.stop();
      recording.getState().stopPolling();
    };
  }, [userId]);

  // Work may have become possible again: the window came back, or the network did.
  useEffect(() => {
    if (!isDesktop()) return;
    const kick = () => framePorts.uploader.kick();
    const onVisible = () => document.visibilityState === 'visible' && kick();
    window.addEventListener('focus', kick);
    window.addEventListener('online', kick);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', kick);
      window.removeEventListener('online', kick);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
}

export interface CoreEventHandlers {
  actions: FrameActions;
  openMeetingEndedPrompt(): void;
  openNewRecordingDialog(): void;
  requestQuit(): void;
  showStoppedMeeting(meetingId: string): void;
  requestWidgetDiscard(request: WidgetDiscardRequest): void;
  reportWidgetCrash(): void;
}

/** The core's and the other windows' events, for as long as the frame is mounted (desktop only). */
export function useCoreEvents(handlers: CoreEventHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    const removals: Unlisten[] = [];
    const keep = (registration: Promise<Unlisten>) =>
      registration.then((removal) => (mounted ? removals.push(removal) : removal()), ignore);
    const on = () => latest.current;
    const recording = () => framePorts.recording.getState();
    const hasSnapshot = () => recording().snapshot !== null;

    keep(
      onMeetingDetected((event) => recording().showCandidate(detectionPromptOf(event))).then((removal) => {
        invokeCommand('pending_detection')
          .then((answer) => {
            const pending = pendingDetection().parse(answer);
            if (pending && mounted) recording().showCandidate(detectionPromptOf(pending));
          })
          .catch(ignore);
        return removal;
      }),
    );
    // A meeting end announced before this page listened is still pending in the core. It counts
    // only once the store holds the recording, which after a reload comes after sign-in and the
    // first snapshot: asked again each time the store gains one.
    const askPendingMeetingEnded = () => {
      bridge
        .pendingMeetingEnded()
        .then((ended) => ended && mounted && hasSnapshot() && on().openMeetingEndedPrompt())
        .catch(ignore);
    };
    keep(
      onMeetingEnded(() => {
        if (!hasSnapshot()) return;
        on().openMeetingEndedPrompt();
        void serviceEvents.trackEvent('meeting_end_prompt_shown');
      }).then((removal) => {
        askPendingMeetingEnded();
        return removal;
      }),
    );
    removals.push(
      framePorts.recording.subscribe(({ snapshot }, { snapshot: before }) => {
        if (snapshot !== null && before === null) askPendingMeetingEnded();
      }),
    );
    keep(onRecordingDurationCapped(() => void on().actions.finishActiveRecording('duration_cap')));
    keep(
      onRecordingCapped(({ reason }) => {
        if (reason === 'duration_cap') recording().showToast('duration_capped');
      }),
    );
    keep(onTrayEvent('start-recording', () => on().openNewRecordingDialog()));
    keep(onTrayEvent('stop-recording', () => void on().actions.stopFromTray()));
    keep(onTrayEvent('pause-recording', () => void recording().pause()));
    keep(onTrayEvent('quit-requested', () => on().requestQuit()));
    keep(
      onRecordingStopped(({ meetingId }) => {
        framePorts.markMeetingProcessing(meetingId);
        on().showStoppedMeeting(meetingId);
      }),
    );
    keep(onMeetingProcessing(({ meetingId }) => framePorts.markMeetingProcessing(meetingId)));
    keep(
      onUploadWorkReady(() => {
        if (mounted) framePorts.uploader.kick();
      }),
    );
    keep(
      onWidgetDiscardRequested((request) => {
        void bridge.showMainWindow().catch(ignore).then(() => on().requestWidgetDiscard(request));
      }),
    );
    keep(
      onWidgetError(() => {
        void bridge.showMainWindow().catch(ignore).then(() => on().reportWidgetCrash());
      }),
    );
    return () => {
      mounted = false;
      for (const removal of removals.splice(0)) removal();
    };
  }, []);
}

/** Stops the recording once when it reaches the cap, unless a stop is already under way. */
export function useDurationCapWatch(finish: FrameActions['finishActiveRecording']): void {
  const latest = useRef(finish);
  latest.current = finish;
  useEffect(() => {
    const watch = createDurationCapWatch(() => latest.current('duration_cap'));
    const check = ({ snapshot, stopping }: { snapshot: RecordingSnapshot | null; stopping: boolean }) =>
      watch({ hasSnapshot: snapshot !== null, recordedSeconds: snapshot ? recordedSecondsOf(snapshot, Date.now()) : 0, stopping });
    check(framePorts.recording.getState());
    return framePorts.recording.subscribe(check);
  }, []);
}
