// The recording store of this page, wired to the core's commands and events, the service and the
// parts of the frame that other features plug in (the uploader, the meetings cache).
import { ApiError } from '../base/api/api-error';
import { bridge } from '../base/bridge/bridge';
import { broadcastMeetingProcessing, onRecordingState } from '../base/bridge/events';
import type { MeetingPlatform } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { logDebug } from '../base/diagnostics/debug-log';
import { createRecordingStore, type NewMeeting, type RecordingStore } from './recording-store';

export interface PageRecordingPorts {
  uploader: { start(): void; stop(): void; kick(): void };
  /** Shows a meeting as processing in this window's cached copies. */
  markMeetingProcessing(meetingId: string): void;
  showNewMeeting(meeting: NewMeeting): void;
  refreshMeeting(meetingId: string): void;
}

// The service's client is loaded at its first call: the widget's page pauses and stops recordings
// but never starts or discards one, so it never loads that client at all.
const serviceEvents = () => import('../base/api/service-events').then((module) => module.serviceEvents);
const captureApi = () => import('./capture-api').then((module) => module.captureApi);

export function createPageRecordingStore(ports: PageRecordingPorts): RecordingStore {
  return createRecordingStore({
    core: {
      snapshot: () => bridge.snapshot(),
      getSetting: (key) => bridge.getSetting(key),
      startRecording: (request) => bridge.startRecording(request),
      attachMeeting: (sessionId, meetingId) => bridge.attachMeeting(sessionId, meetingId),
      setWidgetVisible: (visible) => bridge.setWidgetVisible(visible),
      pauseRecording: () => bridge.pauseRecording(),
      resumeRecording: () => bridge.resumeRecording(),
      stopRecording: () => bridge.stopRecording(),
      discardRecording: () => bridge.discardRecording(),
      upsertDiscardTombstone: (meetingId, key) => bridge.upsertDiscardTombstone(meetingId, key),
      dismissCandidate: (platform) => bridge.dismissCandidate(platform as MeetingPlatform),
      onRecordingState,
    },
    service: {
      createMeeting: async (record) => (await captureApi()).createMeeting(record),
      discardMeeting: async (meetingId, body) => (await captureApi()).discardMeeting(meetingId, body),
      trackEvent: async (name, properties) => (await serviceEvents()).trackEvent(name, properties),
      errorCode: (error) => (error instanceof ApiError ? error.code : null),
    },
    meetings: {
      markProcessing: (meetingId) => {
        ports.markMeetingProcessing(meetingId);
        broadcastMeetingProcessing(meetingId).catch(() => {});
      },
      insertOptimistic: (meeting) => ports.showNewMeeting(meeting),
      invalidate: (meetingId) => ports.refreshMeeting(meetingId),
    },
    uploader: ports.uploader,
    logDebug,
    isDesktop,
    randomUuid: () => crypto.randomUUID(),
    now: () => Date.now(),
  });
}
