import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fake-shell';
import { bridge, commandNames, invokeCommand } from './bridge';
import { CommandError, ShellError } from './shell';

// The command list that the core's dispatcher and permission are built from, with the argument
// keys the core reads.
const coreCommands = JSON.parse(readFileSync(resolve(__dirname, '../../../config/commands.json'), 'utf8')) as {
  name: string;
  args: string[];
}[];

describe('the command list', () => {
  it('names the same 80 commands as the core, each once', () => {
    expect(commandNames).toHaveLength(80);
    expect(new Set(commandNames).size).toBe(80);
    expect([...commandNames].sort()).toEqual(coreCommands.map((c) => c.name).sort());
  });
});

const S = 'session-1';
const M = 'meeting-1';

// [wrapper, parameters, the argument map it must send]
const calls: [keyof typeof bridge, unknown[], Record<string, unknown> | undefined][] = [
  ['listAudioDevices', [true], { capture: true }],
  ['testAudioChannel', ['microphone'], { channel: 'microphone', seconds: 3 }],
  ['probeAudioChannelLive', ['system', 10, 0.2, 'dev-1'], { channel: 'system', deviceId: 'dev-1', seconds: 10, stopAbove: 0.2 }],
  ['startRecording', [{ title: 'T', source: 'manual' }], {
    request: { title: 'T', source: 'manual', entity_id: null, microphone_device_id: null, output_device_id: null, detected_platform: null },
  }],
  ['attachMeeting', [S, M], { request: { sessionId: S, meetingId: M } }],
  ['pauseRecording', [], undefined],
  ['resumeRecording', [], undefined],
  ['stopRecording', [], undefined],
  ['uploadQueueSnapshot', [S], { sessionId: S }],
  ['discardRecording', [], undefined],
  ['snapshot', [], undefined],
  ['upsertDiscardTombstone', [M, 'key-1'], { meetingId: M, idempotencyKey: 'key-1' }],
  ['pendingDiscardTombstones', [], { limit: 20 }],
  ['clearDiscardTombstone', [M], { meetingId: M }],
  ['bumpDiscardTombstone', [M, 60], { meetingId: M, delaySeconds: 60 }],
  ['pendingUploads', [], { limit: 10 }],
  ['readChunk', ['chunk-1'], { chunkId: 'chunk-1' }],
  ['markUploadResult', ['q-1', false, 2, 'http_500'], { queueId: 'q-1', success: false, attempt: 2, error: 'http_500' }],
  ['abandonUpload', ['q-1'], { queueId: 'q-1' }],
  ['pendingMeetingRegistrations', [], { limit: 10 }],
  ['unsentRecordings', [], undefined],
  ['bindQueueAccount', ['user-1'], { userId: 'user-1' }],
  ['markRegistrationRetry', [S, 1, 'offline'], { sessionId: S, attempt: 1, error: 'offline' }],
  ['pendingFinalizations', [50], { limit: 50 }],
  ['markFinalizationResult', [S, false, 0, 'x'], { sessionId: S, success: false, attempt: 0, error: 'x' }],
  ['findRecoverableSessions', [], undefined],
  ['recoverSession', [S], { sessionId: S }],
  ['discardSession', [S], { sessionId: S }],
  ['keepSessionWithoutProcessing', [S], { sessionId: S }],
  ['nudgeMeetingProcessing', [M], { meetingId: M }],
  ['localAudioForMeeting', [M], { meetingId: M }],
  ['assembleMeetingPlayback', [M], { meetingId: M }],
  ['stageMeetingWavExport', [M], { meetingId: M }],
  ['deleteLocalAudio', [M], { meetingId: M }],
  ['deleteAllLocalAudio', [], undefined],
  ['localStorageUsage', [], undefined],
  ['beginImportAudioStore', [], undefined],
  ['appendImportAudioStore', ['st-1', 'AAAA'], { stagingId: 'st-1', dataBase64: 'AAAA' }],
  ['finishImportAudioStore', [{ stagingId: 'st-1', meetingId: M, title: 'T', durationMs: 1000 }],
    { stagingId: 'st-1', meetingId: M, title: 'T', durationMs: 1000 }],
  ['importFileInfo', ['/tmp/a.wav'], { path: '/tmp/a.wav' }],
  ['readImportFileSlice', ['/tmp/a.wav', 524288, 524288], { path: '/tmp/a.wav', offset: 524288, length: 524288 }],
  ['getSetting', ['themePreference'], { key: 'themePreference' }],
  ['setSetting', ['themePreference', 'dark'], { key: 'themePreference', value: 'dark' }],
  ['getSecureAuthSetting', ['session'], { key: 'session' }],
  ['setSecureAuthSetting', ['session', 'v'], { key: 'session', value: 'v' }],
  ['deleteSecureAuthSetting', ['session'], { key: 'session' }],
  ['cacheMeetings', [[]], { meetings: [] }],
  ['clearMeetingCache', [], undefined],
  ['cachedMeetings', [], { limit: 50 }],
  ['setDetectionMode', ['zoom', 'off'], { platform: 'zoom', mode: 'off' }],
  ['dismissCandidate', ['teams'], { platform: 'teams' }],
  ['dismissMeetingEnded', [], undefined],
  ['pendingDetection', [], undefined],
  ['pendingMeetingEnded', [], undefined],
  ['setSignedIn', [true], { signedIn: true }],
  ['appVersion', [], undefined],
  ['isMsixPackaged', [], undefined],
  ['installStoreUpdate', [], undefined],
  ['storeUpdateStatus', [], undefined],
  ['storeUpdateCheckNow', [], undefined],
  ['storeUpdateTryAutoInstall', [true, false], { uploading: true, importing: false }],
  ['openStoreListing', [], undefined],
  ['showMainWindow', [], undefined],
  ['applyTitlebarTheme', ['dark'], { resolved: 'dark' }],
  ['quitApp', [], undefined],
  ['setWidgetVisible', [false], { visible: false }],
  ['setDetectionVisible', [true], { visible: true }],
  ['requestScreenRecordingAccess', [], undefined],
  ['screenRecordingGranted', [], undefined],
  ['wipeLocalData', [], undefined],
  ['openDebugConsole', [], undefined],
  ['closeDebugConsole', [], undefined],
  ['appendDebugLog', ['line'], { message: 'line' }],
  ['httpRequest', [{ method: 'GET', url: 'https://x/health' }], { request: { method: 'GET', url: 'https://x/health' } }],
  ['beginHttpUploadBuffer', [], undefined],
  ['appendHttpUploadBuffer', ['b-1', 'AAAA'], { bufferId: 'b-1', dataBase64: 'AAAA' }],
  ['httpPutUploadBuffer', [{ bufferId: 'b-1', url: 'https://x/put' }], { request: { bufferId: 'b-1', url: 'https://x/put' } }],
  ['discardHttpUploadBuffer', ['b-1'], { bufferId: 'b-1' }],
  ['saveExportDownload', ['https://x/f.docx', 'f.docx'], { url: 'https://x/f.docx', defaultFilename: 'f.docx' }],
  ['saveExportBuffer', ['b-1', 'f.wav'], { bufferId: 'b-1', defaultFilename: 'f.wav' }],
];

describe('the wrappers', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('cover every command once', () => {
    expect(calls.map(([wrapper]) => wrapper).sort()).toEqual(Object.keys(bridge).sort());
  });

  it.each(calls)('%s sends its argument map', (wrapper, params, expected) => {
    const call = bridge[wrapper] as unknown as { argsFor: (...p: unknown[]) => Record<string, unknown> | undefined };
    expect(call.argsFor(...params)).toEqual(expected);
  });

  it.each(calls)('%s sends only keys of the core table', (wrapper, params) => {
    const name = bridge[wrapper].command;
    const row = coreCommands.find((c) => c.name === name);
    const call = bridge[wrapper] as unknown as { argsFor: (...p: unknown[]) => Record<string, unknown> | undefined };
    expect(Object.keys(call.argsFor(...params) ?? {}).every((key) => row?.args.includes(key))).toBe(true);
  });

  it.each([
    ['markUploadResult', ['q-1', true, 0, 'stale']],
    ['markFinalizationResult', [S, true, 0, 'stale']],
  ] as const)('%s leaves the error out on success', async (wrapper, params) => {
    await (bridge[wrapper] as (...p: unknown[]) => Promise<unknown>)(...params);
    expect(shell.posted[0]?.args).not.toHaveProperty('error');
  });

  it('leaves an undefined device out of a live probe', async () => {
    shell.answer('probe_audio_channel_live', 0.4);
    await expect(bridge.probeAudioChannelLive('microphone', 10, 0.1)).resolves.toBe(0.4);
    expect(shell.posted[0]).toEqual({ cmd: 'probe_audio_channel_live', args: { channel: 'microphone', seconds: 10, stopAbove: 0.1 } });
  });

  it('resolves with the checked answer', async () => {
    shell.answer('get_setting', null);
    shell.answer('app_version', '1.4.2');
    await expect(bridge.getSetting('x')).resolves.toBeNull();
    await expect(bridge.appVersion()).resolves.toBe('1.4.2');
  });

  it('rejects a failed command with its code and hint', async () => {
    shell.fail('start_recording', 'disk_full', '1024');
    const failure = await bridge.startRecording({ title: 'T', source: 'manual' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ code: 'disk_full', hint: '1024' });
  });

  it('rejects a refused call with the shell text', async () => {
    shell.refuse('nope', 'Command nope not found');
    const failure = await invokeCommand('nope').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ShellError);
    expect((failure as Error).message).toBe('Command nope not found');
  });

  it('rejects an answer of the wrong shape', async () => {
    shell.answer('app_version', 42);
    await expect(bridge.appVersion()).rejects.toThrow();
  });

  it('accepts a reply delivered as JSON text', async () => {
    shell.answer('app_version', '2.0.0');
    const handler = (globalThis as unknown as { webkit: { messageHandlers: { mervalo: { postMessage: (m: unknown) => Promise<unknown> } } } })
      .webkit.messageHandlers.mervalo;
    const original = handler.postMessage;
    handler.postMessage = async (m) => JSON.stringify(await original(m));
    await expect(bridge.appVersion()).resolves.toBe('2.0.0');
  });
});

describe('outside the desktop', () => {
  it('every call rejects', async () => {
    await expect(bridge.appVersion()).rejects.toBeInstanceOf(TypeError);
  });
});
