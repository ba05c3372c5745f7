import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from 'vitest';
import { type FakeFramePorts, plugFakeFramePorts } from '../../capture/testing';
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { Meeting, MeetingPage } from '../../base/api/records';
import { localMeetingRecord } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';
import { MeetingDetailPage } from '../detail/meeting-detail-page';
import { MeetingRow } from './meeting-row';

const ID = '0b7e4c5a-1d2f-4a3b-8c9d-0e1f2a3b4c5d';
const OTHER = '5c6d7e8f-9a0b-4c1d-8e2f-3a4b5c6d7e8f';
const LIST = meetingKeys.homeList('user-1', { search: '', source: '', entityId: '' });
const texts = uiStrings.meetingDetail;

const meeting = (id: string, title: string): Meeting => ({ ...localMeetingRecord({ id, title }), status: 'draft' });

function Where() {
  return <output aria-label="where">{useLocation().pathname}</output>;
}

/** Where the deletion is asked for: the meeting's row in the home list, or the meeting's own page. */
const hosts = {
  row: {
    path: '/',
    route: '/',
    element: (showToast: ShowToast) => (
      <table>
        <tbody>
          <MeetingRow meeting={meeting(ID, 'פגישה')} showToast={showToast} />
        </tbody>
      </table>
    ),
    askToDelete: () => {
      fireEvent.click(screen.getByRole('button', { name: uiStrings.common.actions }));
      fireEvent.click(screen.getByRole('menuitem', { name: uiStrings.common.delete }));
    },
    failureShown: (showToast: Mock<ShowToast>) => expect(showToast).toHaveBeenCalledWith(texts.deleteFailed, 'error'),
  },
  page: {
    path: `/meetings/${ID}`,
    route: '/meetings/:id',
    element: () => <MeetingDetailPage />,
    askToDelete: async () => {
      fireEvent.click(await screen.findByRole('button', { name: texts.moreActions }));
      fireEvent.click(screen.getByRole('menuitem', { name: texts.deleteConfirm }));
    },
    failureShown: () => expect(screen.getByText(texts.deleteFailed)).toBeTruthy(),
  },
};

describe('deleting a meeting', () => {
  let ports: FakeFramePorts;
  let cache: QueryClient;
  let showToast: Mock<ShowToast>;

  beforeEach(() => {
    ports = plugFakeFramePorts();
    showToast = vi.fn();
    cache = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    cache.setQueryData<MeetingPage>(LIST, { items: [meeting(ID, 'פגישה'), meeting(OTHER, 'אחרת')], total: 2, limit: 50, offset: 0 });
    cache.setQueryData(meetingKeys.detail(ID), meeting(ID, 'פגישה'));
    vi.spyOn(meetingsApi, 'getMeeting').mockResolvedValue(meeting(ID, 'פגישה'));
  });

  afterEach(() => {
    ports.restore();
    vi.restoreAllMocks();
  });

  function renderHost(host: (typeof hosts)[keyof typeof hosts]) {
    render(
      <QueryClientProvider client={cache}>
        <MemoryRouter initialEntries={[host.path]}>
          <Routes>
            <Route path={host.route} element={host.element(showToast)} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </QueryClientProvider>,
    );
  }

  const confirm = () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: texts.deleteConfirm }));
  const listed = () => cache.getQueryData<MeetingPage>(LIST);

  it.each([['row' as const], ['page' as const]])('from its %s takes it out of the lists and forgets it without asking the service for it again', async (where) => {
    const host = hosts[where];
    const deleted = vi.spyOn(meetingsApi, 'deleteMeeting').mockResolvedValue(undefined);
    renderHost(host);
    await host.askToDelete();
    confirm();

    await waitFor(() => expect(listed()?.items.map(({ id }) => id)).toEqual([OTHER]));
    expect(deleted).toHaveBeenCalledWith(ID);
    expect(listed()?.total).toBe(1);
    expect(cache.getQueryState(LIST)?.isInvalidated).toBe(true);
    const fetches = vi.mocked(meetingsApi.getMeeting).mock.calls.length;
    await waitFor(() => expect(screen.getByLabelText('where').textContent).toBe('/'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(meetingsApi.getMeeting).toHaveBeenCalledTimes(fetches);
    await waitFor(() => expect(cache.getQueryData(meetingKeys.detail(ID))).toBeUndefined());
  });

  it.each([['row' as const], ['page' as const]])('from its %s keeps it and says so when the service refuses', async (where) => {
    const host = hosts[where];
    vi.spyOn(meetingsApi, 'deleteMeeting').mockRejectedValue(new ApiError('internal', 500, true));
    renderHost(host);
    await host.askToDelete();
    confirm();

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    host.failureShown(showToast);
    expect(listed()?.items).toHaveLength(2);
    expect(screen.getByLabelText('where').textContent).toBe(host.path);
  });
});
