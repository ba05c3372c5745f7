import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeFramePorts, plugFakeFramePorts } from '../../capture/testing';
import { uiStrings } from '../../base/strings/ui-strings';
import { accountApi } from '../../account';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { Meeting } from '../../base/api/records';
import { localMeetingRecord } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';
import { MeetingDetailPage } from './meeting-detail-page';

const ID = '6f1d2c3b-4a5e-4f60-9b7c-8d9e0f1a2b3c';

function Where() {
  return <output aria-label="where">{useLocation().pathname}</output>;
}

const meeting = (status: Meeting['status']): Meeting => ({ ...localMeetingRecord({ id: ID, title: 'פגישה' }), status });

describe('the screen a meeting opens on', () => {
  let ports: FakeFramePorts;
  beforeEach(() => {
    ports = plugFakeFramePorts();
  });
  afterEach(() => {
    ports.restore();
    vi.restoreAllMocks();
  });

  // The cached copy is the one kept from when the meeting was stopped on this computer.
  it.each([
    { why: 'a meeting the service has finished since opens its page', server: 'ready', path: `/meetings/${ID}` },
    { why: 'a meeting still in processing goes to its processing screen', server: 'transcribing', path: `/processing/${ID}` },
  ] as const)('$why', async ({ server, path }) => {
    vi.spyOn(meetingsApi, 'getMeeting').mockResolvedValue(meeting(server));
    const cache = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    cache.setQueryData(meetingKeys.detail(ID), meeting('finalizing'), { updatedAt: 0 });
    render(
      <QueryClientProvider client={cache}>
        <MemoryRouter initialEntries={[`/meetings/${ID}`]}>
          <Routes>
            <Route path="/meetings/:id" element={<MeetingDetailPage />} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(meetingsApi.getMeeting).toHaveBeenCalled());
    await waitFor(() => expect(cache.getQueryData<Meeting>(meetingKeys.detail(ID))?.status).toBe(server));
    await waitFor(() => expect(screen.getByLabelText('where').textContent).toBe(path));
  });
});

describe('a background refresh that fails', () => {
  let ports: FakeFramePorts;
  beforeEach(() => {
    ports = plugFakeFramePorts();
  });
  afterEach(() => {
    ports.restore();
    vi.restoreAllMocks();
  });

  it('leaves the meeting and its summary shown as they were', async () => {
    const offline = new ApiError('network_error', 0, true);
    vi.spyOn(meetingsApi, 'getMeeting').mockRejectedValue(offline);
    vi.spyOn(meetingsApi, 'outputs').mockRejectedValue(offline);
    vi.spyOn(accountApi, 'summaryTemplate').mockRejectedValue(offline);
    const cache = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    // Both copies are old, so opening the page refreshes them.
    cache.setQueryData(meetingKeys.detail(ID), meeting('ready'), { updatedAt: 0 });
    cache.setQueryData(
      meetingKeys.outputs(ID),
      {
        outputs: [{ id: 'o1', output_type: 'short_summary', content_markdown: 'הוחלט לדחות את ההשקה', status: 'current', is_user_edited: false, generation_version: 1 }],
        uncertainties: [],
        suggested_questions: [],
      },
      { updatedAt: 0 },
    );
    render(
      <QueryClientProvider client={cache}>
        <MemoryRouter initialEntries={[`/meetings/${ID}`]}>
          <Routes>
            <Route path="/meetings/:id" element={<MeetingDetailPage />} />
          </Routes>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(cache.getQueryState(meetingKeys.detail(ID))?.status).toBe('error'));
    await waitFor(() => expect(cache.getQueryState(meetingKeys.outputs(ID))?.status).toBe('error'));
    expect(screen.getByText('הוחלט לדחות את ההשקה')).toBeTruthy();
    expect(screen.queryByText(uiStrings.meetingDetail.loadFailed)).toBeNull();
    expect(screen.queryByText(uiStrings.outputs.loadFailed)).toBeNull();
  });
});
