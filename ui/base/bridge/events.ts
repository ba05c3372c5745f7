// Wrappers for the events the page hears from the core and the events windows send each other.
// A listening wrapper resolves to the function that removes its listener; a broadcasting wrapper
// settles once the shell has taken the event (callers ignore its failures).
import * as z from 'zod/mini';
import { onFirstUse } from '../first-use';
import { AudioProbeLevel, MeetingDetectedEvent, RecordingSnapshot, StoreUpdateStatus, UploadWorkReady } from './records';
import { emit, listen, type Unlisten } from './shell';

export const WidgetDiscardRequest = onFirstUse(() => z.looseObject({ elapsedSeconds: z.number(), wasPaused: z.boolean() }));
export type WidgetDiscardRequest = z.infer<ReturnType<typeof WidgetDiscardRequest>>;
export const WidgetErrorReport = onFirstUse(() => z.looseObject({ message: z.string() }));
export type WidgetErrorReport = z.infer<ReturnType<typeof WidgetErrorReport>>;
export const RecordingStoppedNotice = onFirstUse(() => z.looseObject({ meetingId: z.string() }));
export type RecordingStoppedNotice = z.infer<ReturnType<typeof RecordingStoppedNotice>>;
export const RecordingCappedNotice = onFirstUse(() => z.looseObject({ reason: z.string() }));
export type RecordingCappedNotice = z.infer<ReturnType<typeof RecordingCappedNotice>>;
export const MeetingProcessingNotice = onFirstUse(() => z.looseObject({ meetingId: z.string() }));
export type MeetingProcessingNotice = z.infer<ReturnType<typeof MeetingProcessingNotice>>;

export type TrayEventKind = 'start-recording' | 'stop-recording' | 'quit-requested' | 'pause-recording';

/** Listens for an event whose payload must match the schema `schema` answers; a payload that does not is dropped. */
function listenFor<T>(event: string, schema: () => z.ZodMiniType<T>) {
  return (callback: (payload: T) => void): Promise<Unlisten> =>
    listen(event, (payload) => {
      const parsed = schema().safeParse(payload);
      if (parsed.success) callback(parsed.data);
      else console.warn('event_payload_invalid', event, parsed.error.message);
    });
}

function listenForSignal(event: string) {
  return (callback: () => void): Promise<Unlisten> => listen(event, () => callback());
}

export const onRecordingState = listenFor('mervalo://recording-state', RecordingSnapshot);
export const onAudioProbeLevel = listenFor('mervalo://audio-probe-level', AudioProbeLevel);
export const onMeetingDetected = listenFor('mervalo://meeting-detected', MeetingDetectedEvent);
export const onMeetingEnded = listenForSignal('mervalo://meeting-ended');
export const onRecordingDurationCapped = listenForSignal('mervalo://recording-duration-capped');
export const onUploadWorkReady = listenFor('mervalo://upload-work-ready', UploadWorkReady);
export const onStoreUpdateStatus = listenFor('mervalo://store-update', StoreUpdateStatus);
export const onTrayEvent = (kind: TrayEventKind, callback: () => void) =>
  listenForSignal(`mervalo://tray-${kind}`)(callback);

export const onWidgetDiscardRequested = listenFor('mervalo://widget-discard-requested', WidgetDiscardRequest);
export const requestDiscardFromWidget = (request: WidgetDiscardRequest) =>
  emit('mervalo://widget-discard-requested', request);

export const onWidgetError = listenFor('mervalo://widget-error', WidgetErrorReport);
export const reportWidgetError = (report: WidgetErrorReport) => emit('mervalo://widget-error', report);

export const onRecordingStopped = listenFor('mervalo://recording-stopped', RecordingStoppedNotice);
export const requestOpenProcessing = (meetingId: string) => emit('mervalo://recording-stopped', { meetingId });

export const onRecordingCapped = listenFor('mervalo://recording-capped', RecordingCappedNotice);
export const notifyRecordingCapped = (notice: RecordingCappedNotice) => emit('mervalo://recording-capped', notice);

export const onMeetingProcessing = listenFor('mervalo://meeting-processing', MeetingProcessingNotice);
export const broadcastMeetingProcessing = (meetingId: string) => emit('mervalo://meeting-processing', { meetingId });
