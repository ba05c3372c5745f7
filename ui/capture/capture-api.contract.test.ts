// The recording's calls against the local double of the service.
import { createHash, randomUUID } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import type { ChunkSignItem } from '../base/api/records';
import { apiFailureOf } from '../base/testing/api-failure';
import { finalizeBody, useSignedInDouble } from '../base/testing/signed-in-double';
import { captureApi } from './capture-api';

const service = useSignedInDouble();

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

const newMeeting = () =>
  captureApi.createMeeting({
    client_meeting_id: randomUUID(),
    title: 'פגישה מוקלטת',
    source: 'manual',
    recording_mode: 'manual',
    started_at: new Date().toISOString(),
  });

describe('tables', () => {
  it('creates one meeting per client meeting id', async () => {
    const record = { client_meeting_id: randomUUID(), source: 'zoom', recording_mode: 'detected', started_at: new Date().toISOString() } as const;
    const first = await captureApi.createMeeting(record);
    expect(await captureApi.createMeeting(record)).toMatchObject({ id: first.id, status: 'recording', language: 'he' });
  });
});

describe('the processing service', () => {
  it('takes a signed chunk upload and confirms it with its SHA-256', async () => {
    const meeting = await newMeeting();
    const bytes = Buffer.concat([Buffer.from('OggS'), Buffer.alloc(2048, 7)]);
    const item: ChunkSignItem = {
      channel: 'microphone',
      sequence: 0,
      start_ms: 0,
      duration_ms: 8000,
      sample_rate: 16000,
      codec: 'opus',
      sha256: sha256(bytes),
      size_bytes: bytes.length,
    };
    const [slot] = (await captureApi.signChunks(meeting.id, [item])).chunks;
    const put = await fetch(slot!.upload_url, { method: slot!.method, headers: slot!.headers, body: bytes });
    expect(put.status).toBe(200);
    const confirmed = await captureApi.confirmChunks(meeting.id, [{ upload_id: slot!.upload_id, sha256: item.sha256 }]);
    expect(confirmed.confirmed).toEqual([{ upload_id: slot!.upload_id, status: 'verified' }]);
    const uploads = (await service.control.table('recording_uploads')).filter((row) => row.meeting_id === meeting.id);
    expect(uploads.map((row) => row.status)).toEqual(['verified']);
  });

  it('finalizes once under one idempotency key', async () => {
    const meeting = await newMeeting();
    const body = finalizeBody(60);
    const first = await captureApi.finalizeMeeting(meeting.id, body);
    const again = await captureApi.finalizeMeeting(meeting.id, body);
    expect(first.already_finalized).toBe(false);
    expect(again).toMatchObject({ already_finalized: true, job_id: first.job_id });
  });
});

describe('the hosted road', () => {
  service.onHostedRoad();

  it('finalizes through the meeting-process function', async () => {
    const meeting = await newMeeting();
    await service.control.clearRequests();
    expect(await captureApi.finalizeMeeting(meeting.id, finalizeBody(60))).toMatchObject({ meeting_id: meeting.id, already_finalized: false });
    const paths = (await service.control.requests()).map((logged) => logged.path);
    expect(paths.filter((path) => path.includes('meeting-process'))).toHaveLength(1);
    expect(paths.some((path) => path.endsWith('/finalize'))).toBe(false);
  });

  it.each([
    { why: 'an HTTP error', inData: false },
    { why: 'a success whose data carries the error', inData: true },
  ])('reads a refusal that comes as $why', async ({ inData }) => {
    await service.control.configure({ function_refusals_in_data: inData });
    const meeting = await newMeeting();
    const refusal = await apiFailureOf(captureApi.finalizeMeeting(meeting.id, finalizeBody(6 * 3600)));
    expect(refusal).toMatchObject({ code: 'meeting_too_long', status: 400, retryable: false });
  });
});
