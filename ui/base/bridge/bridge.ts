// `bridge`: one typed wrapper per command of the core, all declared in the one table below. Each
// entry names the command, maps the wrapper's positional parameters onto the command's JSON
// arguments (an undefined parameter is left out of the map) and checks the answer.
import * as z from 'zod/mini';
import {
  AudioDevice,
  CachedMeeting,
  type CaptureChannel,
  ChunkRecord,
  DeleteAllLocalAudioResult,
  DiscardTombstone,
  type DetectionMode,
  type FinishImportArgs,
  type HttpPutBufferIn,
  type HttpRequestIn,
  HttpResponseOut,
  ImportFileInfo,
  MeetingDetectedEvent,
  type MeetingPlatform,
  PendingFinalization,
  PendingRegistration,
  PendingUpload,
  PlaybackAudio,
  RecordingSnapshot,
  RecoverableSession,
  type StartRequest,
  StopSummary,
  StoreInstallOutcome,
  StoreUpdateStatus,
  UploadQueueSnapshot,
} from './records';
import { invoke } from './shell';
import { onFirstUse } from '../first-use';

/**
 * Hands a command and its argument map to the shell and returns its promise: the command's JSON
 * answer (null for commands that answer nothing), or a rejection with `CommandError` (the core's
 * code and hint) or `ShellError` (the shell's own text). No retry, time limit or logging here.
 */
export function invokeCommand(name: string, args?: Record<string, unknown>): Promise<unknown> {
  return invoke(name, args);
}

type Args = Record<string, unknown> | undefined;

interface CommandWrapper<P extends unknown[], R> {
  (...params: P): Promise<R>;
  readonly command: string;
  /** The argument map that a call with these parameters sends; what tests compare with the core's table. */
  readonly argsFor: (...params: P) => Args;
}

/** `answer` builds the schema of the command's answer, once, at the command's first call. */
function command<P extends unknown[], R>(
  name: string,
  answer: () => z.ZodMiniType<R>,
  args: (...params: P) => Args = () => undefined,
): CommandWrapper<P, R> {
  const schema = onFirstUse(answer);
  const wrapper = async (...params: P) => schema().parse(await invokeCommand(name, args(...params)));
  return Object.assign(wrapper, { command: name, argsFor: args });
}

const nothing = () => z.null();
const text = () => z.string();
const nullableText = () => z.nullable(z.string());
const flag = () => z.boolean();
const count = () => z.number();

export const bridge = {
  // Recording and audio devices.
  listAudioDevices: command('list_audio_devices', () => z.array(AudioDevice()), (capture: boolean) => ({ capture })),
  testAudioChannel: command('test_audio_channel', count, (channel: CaptureChannel, deviceId?: string, seconds = 3) => ({
    channel,
    deviceId,
    seconds,
  })),
  probeAudioChannelLive: command(
    'probe_audio_channel_live',
    count,
    (channel: CaptureChannel, seconds?: number, stopAbove?: number, deviceId?: string) => ({
      channel,
      deviceId,
      seconds,
      stopAbove,
    }),
  ),
  startRecording: command('start_recording', text, (request: StartRequest) => ({
    request: {
      ...(request.title !== undefined ? { title: request.title } : {}),
      source: request.source,
      entity_id: request.entity_id ?? null,
      microphone_device_id: request.microphone_device_id ?? null,
      output_device_id: request.output_device_id ?? null,
      detected_platform: request.detected_platform ?? null,
    },
  })),
  attachMeeting: command('attach_meeting', nothing, (sessionId: string, meetingId: string) => ({
    request: { sessionId, meetingId },
  })),
  pauseRecording: command('pause_recording', nothing),
  resumeRecording: command('resume_recording', nothing),
  stopRecording: command('stop_recording', StopSummary),
  uploadQueueSnapshot: command('upload_queue_snapshot', UploadQueueSnapshot, (sessionId: string) => ({ sessionId })),
  discardRecording: command('discard_recording', StopSummary),
  snapshot: command('recording_snapshot', RecordingSnapshot),

  // Upload, registration, finalisation and discard queues.
  upsertDiscardTombstone: command('upsert_discard_tombstone', nothing, (meetingId: string, idempotencyKey: string) => ({
    meetingId,
    idempotencyKey,
  })),
  pendingDiscardTombstones: command('pending_discard_tombstones', () => z.array(DiscardTombstone()), (limit = 20) => ({ limit })),
  clearDiscardTombstone: command('clear_discard_tombstone', nothing, (meetingId: string) => ({ meetingId })),
  bumpDiscardTombstone: command('bump_discard_tombstone', nothing, (meetingId: string, delaySeconds: number) => ({
    meetingId,
    delaySeconds,
  })),
  pendingUploads: command('pending_uploads', () => z.array(PendingUpload()), (limit = 10) => ({ limit })),
  readChunk: command('read_chunk', text, (chunkId: string) => ({ chunkId })),
  markUploadResult: command(
    'mark_upload_result',
    nothing,
    (queueId: string, success: boolean, attempt: number, error?: string) => ({
      queueId,
      success,
      attempt,
      error: success ? undefined : error,
    }),
  ),
  abandonUpload: command('abandon_upload', nothing, (queueId: string) => ({ queueId })),
  pendingMeetingRegistrations: command('pending_meeting_registrations', () => z.array(PendingRegistration()), (limit = 10) => ({
    limit,
  })),
  unsentRecordings: command('unsent_recordings', count),
  bindQueueAccount: command('bind_queue_account', nothing, (userId: string | null) => ({ userId })),
  markRegistrationRetry: command(
    'mark_registration_retry',
    nothing,
    (sessionId: string, attempt: number, error?: string) => ({ sessionId, attempt, error }),
  ),
  pendingFinalizations: command('pending_finalizations', () => z.array(PendingFinalization()), (limit = 10) => ({ limit })),
  markFinalizationResult: command(
    'mark_finalization_result',
    nothing,
    (sessionId: string, success: boolean, attempt: number, error?: string) => ({
      sessionId,
      success,
      attempt,
      error: success ? undefined : error,
    }),
  ),

  // Recovery and local audio.
  findRecoverableSessions: command('find_recoverable_sessions', () => z.array(RecoverableSession())),
  recoverSession: command('recover_session', count, (sessionId: string) => ({ sessionId })),
  discardSession: command('discard_session', nothing, (sessionId: string) => ({ sessionId })),
  keepSessionWithoutProcessing: command('keep_session_without_processing', nothing, (sessionId: string) => ({
    sessionId,
  })),
  nudgeMeetingProcessing: command('nudge_meeting_processing', text, (meetingId: string) => ({ meetingId })),
  localAudioForMeeting: command('local_audio_for_meeting', () => z.array(ChunkRecord()), (meetingId: string) => ({ meetingId })),
  assembleMeetingPlayback: command('assemble_meeting_playback', PlaybackAudio, (meetingId: string) => ({ meetingId })),
  stageMeetingWavExport: command('stage_meeting_wav_export', text, (meetingId: string) => ({ meetingId })),
  deleteLocalAudio: command('delete_local_audio', nothing, (meetingId: string) => ({ meetingId })),
  deleteAllLocalAudio: command('delete_all_local_audio', DeleteAllLocalAudioResult),
  localStorageUsage: command('local_storage_usage', count),

  // Import staging.
  beginImportAudioStore: command('begin_import_audio_store', text),
  appendImportAudioStore: command('append_import_audio_store', nothing, (stagingId: string, dataBase64: string) => ({
    stagingId,
    dataBase64,
  })),
  finishImportAudioStore: command('finish_import_audio_store', nothing, (args: FinishImportArgs) => ({ ...args })),
  importFileInfo: command('import_file_info', ImportFileInfo, (path: string) => ({ path })),
  readImportFileSlice: command('read_import_file_slice', text, (path: string, offset: number, length: number) => ({
    path,
    offset,
    length,
  })),

  // Settings and secure settings.
  getSetting: command('get_setting', nullableText, (key: string) => ({ key })),
  setSetting: command('set_setting', nothing, (key: string, value: string) => ({ key, value })),
  getSecureAuthSetting: command('get_secure_auth_setting', nullableText, (key: string) => ({ key })),
  setSecureAuthSetting: command('set_secure_auth_setting', nothing, (key: string, value: string) => ({ key, value })),
  deleteSecureAuthSetting: command('delete_secure_auth_setting', nothing, (key: string) => ({ key })),

  // Meeting cache.
  cacheMeetings: command('cache_meetings', nothing, (meetings: CachedMeeting[]) => ({ meetings })),
  clearMeetingCache: command('clear_meeting_cache', nothing),
  cachedMeetings: command('cached_meetings', () => z.array(CachedMeeting()), (limit = 50) => ({ limit })),

  // Detection.
  setDetectionMode: command('set_detection_mode', nothing, (platform: MeetingPlatform, mode: DetectionMode) => ({
    platform,
    mode,
  })),
  dismissCandidate: command('dismiss_candidate', nothing, (platform: MeetingPlatform) => ({ platform })),
  dismissMeetingEnded: command('dismiss_meeting_ended', nothing),
  pendingDetection: command('pending_detection', () => z.nullable(MeetingDetectedEvent())),
  pendingMeetingEnded: command('pending_meeting_ended', flag),
  setSignedIn: command('set_signed_in', nothing, (signedIn: boolean) => ({ signedIn })),

  // Application, update and windows.
  appVersion: command('app_version', text),
  isMsixPackaged: command('is_msix_packaged', flag),
  installStoreUpdate: command('install_store_update', StoreInstallOutcome),
  storeUpdateStatus: command('store_update_status', StoreUpdateStatus),
  storeUpdateCheckNow: command('store_update_check_now', StoreUpdateStatus),
  storeUpdateTryAutoInstall: command(
    'store_update_try_auto_install',
    StoreInstallOutcome,
    (uploading: boolean, importing: boolean) => ({ uploading, importing }),
  ),
  openStoreListing: command('store_update_open_store', flag),
  showMainWindow: command('show_main_window', nothing),
  applyTitlebarTheme: command('apply_titlebar_theme', nothing, (resolved: 'light' | 'dark') => ({ resolved })),
  quitApp: command('quit_app', nothing),
  setWidgetVisible: command('set_widget_visible', nothing, (visible: boolean) => ({ visible })),
  setDetectionVisible: command('set_detection_visible', nothing, (visible: boolean) => ({ visible })),
  requestScreenRecordingAccess: command('request_screen_recording_access', flag),
  screenRecordingGranted: command('screen_recording_granted', flag),
  wipeLocalData: command('wipe_local_data', nothing),

  // Debug log.
  openDebugConsole: command('open_debug_console', text),
  closeDebugConsole: command('close_debug_console', nothing),
  appendDebugLog: command('append_debug_log', nothing, (message: string) => ({ message })),

  // HTTP bridge, upload buffers and exports.
  httpRequest: command('http_request', HttpResponseOut, (request: HttpRequestIn) => ({ request })),
  beginHttpUploadBuffer: command('begin_http_upload_buffer', text),
  appendHttpUploadBuffer: command('append_http_upload_buffer', nothing, (bufferId: string, dataBase64: string) => ({
    bufferId,
    dataBase64,
  })),
  httpPutUploadBuffer: command('http_put_upload_buffer', HttpResponseOut, (request: HttpPutBufferIn) => ({ request })),
  discardHttpUploadBuffer: command('discard_http_upload_buffer', nothing, (bufferId: string) => ({ bufferId })),
  saveExportDownload: command('save_export_download', flag, (url: string, defaultFilename: string) => ({
    url,
    defaultFilename,
  })),
  saveExportBuffer: command('save_export_buffer', flag, (bufferId: string, defaultFilename: string) => ({
    bufferId,
    defaultFilename,
  })),
};

export type Bridge = typeof bridge;

/** The core's command names, one per wrapper. */
export const commandNames: readonly string[] = Object.values(bridge).map((wrapper) => wrapper.command);
