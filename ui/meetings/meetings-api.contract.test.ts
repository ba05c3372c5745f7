// The meetings' calls against the local double of the service.
import { randomUUID } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { apiFailureOf } from '../base/testing/api-failure';
import { finalizeBody, useSignedInDouble } from '../base/testing/signed-in-double';
import { captureApi } from '../capture';
import { meetingsApi } from './meetings-api';

const service = useSignedInDouble();

describe('tables', () => {
  it("shows only the user's own meetings; another user's is not found", async () => {
    const page = await meetingsApi.listMeetings({});
    expect(page.items.map((meeting) => meeting.title)).toEqual(['הפגישה של אליס']);
    expect(page.total).toBe(1);
    const bobs = (await service.control.table('meetings')).find((row) => row.title === 'הפגישה של בוב')!;
    expect(await apiFailureOf(meetingsApi.getMeeting(String(bobs.id)))).toMatchObject({ code: 'not_found', status: 400 });
  });

  it('answers a page past the end of the list as an empty page with the true count', async () => {
    const page = await meetingsApi.listMeetings({ limit: 10, offset: 20 });
    expect(page).toEqual({ items: [], total: 1, limit: 10, offset: 20 });
  });

  it('answers a duplicate entity as conflict', async () => {
    await meetingsApi.createEntity({ type: 'company', name: 'חברת דוגמה' });
    expect(await apiFailureOf(meetingsApi.createEntity({ type: 'company', name: ' חברת דוגמה ' }))).toMatchObject({
      code: 'conflict',
      status: 409,
      retryable: false,
    });
  });
});

describe('the hosted road', () => {
  service.onHostedRoad();

  it('retries through the meeting-process function', async () => {
    const meeting = await captureApi.createMeeting({
      client_meeting_id: randomUUID(),
      source: 'manual',
      recording_mode: 'manual',
      started_at: new Date().toISOString(),
    });
    await captureApi.finalizeMeeting(meeting.id, finalizeBody(60));
    await service.control.clearRequests();
    await meetingsApi.retryMeeting(meeting.id);
    const paths = (await service.control.requests()).map((logged) => logged.path);
    expect(paths.filter((path) => path.includes('meeting-process'))).toHaveLength(1);
    expect(paths.some((path) => path.endsWith('/retry'))).toBe(false);
  });
});
