// The seam between the page and the core: every command whose answer is a record is called through
// the page's own `bridge` wrapper, and so checked by the page's schema, against the core's real
// answer. The core is mervalo-cli reading its steps as they come, so that one recording lives
// across calls, on a fake microphone tone and a data folder of its own.
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachPageTo, CoreProcess, coreCli as cli, detachPage, sharedKey } from '../testing/core-process';
import { bridge } from './bridge';

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!cli)("the page's records over the core's answers", () => {
  let dataDir: string;
  let site: Server;
  let siteUrl: string;

  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'mervalo-bridge-seam-'));
    site = createServer((_request, response) => response.writeHead(200, { 'content-type': 'text/plain' }).end('ok'));
    await new Promise<void>((listening) => site.listen(0, '127.0.0.1', listening));
    siteUrl = `http://127.0.0.1:${(site.address() as AddressInfo).port}/health`;
  });

  afterAll(async () => {
    detachPage();
    await new Promise((closed) => site?.close(closed));
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  it('parses every record answer, from a recording through its upload queues', { timeout: 120_000 }, async () => {
    // A recording that the process's end leaves behind, for the recovery listing.
    const earlier = new CoreProcess(dataDir);
    attachPageTo(earlier);
    await bridge.startRecording({ title: 'נקטעה', source: 'manual' });
    await pause(500);
    await earlier.end();

    // The file the user picks for import.
    const importable = join(dataDir, 'import.wav');
    writeFileSync(importable, Buffer.alloc(64));
    const core = new CoreProcess(dataDir, [`--picked=${importable}`]);
    attachPageTo(core);
    const meetingId = randomUUID();

    // A recording with a pause, handed to a server meeting and stopped.
    const sessionId = await bridge.startRecording({ title: 'ישיבת צוות', source: 'manual' });
    expect((await bridge.snapshot()).state).toBe('recording');
    expect(await bridge.pauseRecording()).toBeNull();
    expect((await bridge.snapshot()).state).toBe('paused');
    expect(await bridge.resumeRecording()).toBeNull();
    await bridge.attachMeeting(sessionId, meetingId);
    await pause(1_000);
    const stopped = await bridge.stopRecording();
    expect(stopped).toMatchObject({ session_id: sessionId, meeting_id: meetingId });
    expect(stopped.upload_handoff?.queue_total).toBeGreaterThan(0);
    expect((await bridge.uploadQueueSnapshot(sessionId)).session_id).toBe(sessionId);

    // A recording thrown away: its summary has no hand-off.
    await bridge.startRecording({ title: 'טעות', source: 'manual' });
    const discarded = await bridge.discardRecording();
    expect(discarded.upload_handoff).toBeNull();

    // A recording with no server meeting yet waits for its registration.
    await bridge.startRecording({ title: 'בלי פגישה', source: 'manual' });
    await pause(500);
    await bridge.stopRecording();

    await bridge.upsertDiscardTombstone(randomUUID(), 'discard-key');
    await bridge.cacheMeetings([
      { meeting_id: meetingId, title: 'ישיבת צוות', status: 'processing', duration_seconds: 1, audio_available: true },
    ]);

    // Every wrapper whose answer is a record, or a list of records: the wrapper's schema throws on
    // an answer it does not accept. Lists are asked for where the steps above filled them.
    const pendingUploads = await bridge.pendingUploads(100);
    // With every chunk of the meeting uploaded, its finalisation is due.
    for (const upload of pendingUploads) if (upload.meeting_id === meetingId) await bridge.markUploadResult(upload.queue_id, true, 1);
    const answers = {
      listAudioDevices: await bridge.listAudioDevices(true),
      pendingUploads,
      pendingDiscardTombstones: await bridge.pendingDiscardTombstones(),
      pendingMeetingRegistrations: await bridge.pendingMeetingRegistrations(),
      pendingFinalizations: await bridge.pendingFinalizations(),
      ...(sharedKey ? { findRecoverableSessions: await bridge.findRecoverableSessions() } : {}),
      localAudioForMeeting: await bridge.localAudioForMeeting(meetingId),
      cachedMeetings: await bridge.cachedMeetings(),
      assembleMeetingPlayback: [await bridge.assembleMeetingPlayback(meetingId)],
      importFileInfo: [await bridge.importFileInfo(importable)],
      storeUpdateStatus: [await bridge.storeUpdateStatus()],
      storeUpdateCheckNow: [await bridge.storeUpdateCheckNow()],
      httpRequest: [await bridge.httpRequest({ method: 'GET', url: siteUrl })],
      deleteAllLocalAudio: [await bridge.deleteAllLocalAudio()],
    };
    for (const [wrapper, records] of Object.entries(answers)) expect(records.length, wrapper).toBeGreaterThan(0);
    expect(await bridge.pendingDetection()).toBeNull();
    await core.end();
  });
});
