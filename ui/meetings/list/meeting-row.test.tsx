import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { type FakeFramePorts, plugFakeFramePorts } from '../../capture/testing';
import { recordingSnapshot } from '../../base/testing/recording-snapshot';
import type { Meeting } from '../../base/api/records';
import { clearAllFinalizeRejections, rememberFinalizeRejection } from '../cache/finalize-rejections';
import { localMeetingRecord } from '../cache/meeting-cache';
import { MeetingRow } from './meeting-row';

const ID = '0b7e4c5a-1d2f-4a3b-8c9d-0e1f2a3b4c5d';

function Where() {
  return <output aria-label="where">{useLocation().pathname}</output>;
}

function renderRow(meeting: Meeting) {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={['/']}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <table>
                  <tbody>
                    <MeetingRow meeting={meeting} showToast={() => {}} />
                  </tbody>
                </table>
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('opening a row', () => {
  let ports: FakeFramePorts;
  beforeEach(() => {
    ports = plugFakeFramePorts();
    clearAllFinalizeRejections();
  });
  afterEach(() => ports.restore());

  it.each([
    { why: 'a ready meeting opens its page', status: 'ready', live: false, held: false, path: `/meetings/${ID}`, busy: false },
    { why: 'a failed meeting opens its processing screen', status: 'failed', live: false, held: false, path: `/processing/${ID}`, busy: false },
    { why: 'a meeting in flight asks first', status: 'transcribing', live: false, held: false, path: '/', busy: true },
    { why: 'a recording made elsewhere opens its page', status: 'recording', live: false, held: false, path: `/meetings/${ID}`, busy: false },
    { why: 'the live recording does not open', status: 'recording', live: true, held: false, path: '/', busy: false },
    { why: 'a held meeting opens its processing screen', status: 'finalizing', live: false, held: true, path: `/processing/${ID}`, busy: false },
  ])('$why', ({ status, live, held, path, busy }) => {
    if (live) ports.recording.setState({ snapshot: recordingSnapshot({ meeting_id: ID }) });
    if (held) rememberFinalizeRejection(ID, 'meeting_too_long');
    renderRow({ ...localMeetingRecord({ id: ID, title: 'פגישה' }), status: status as Meeting['status'] });
    act(() => fireEvent.click(screen.getAllByRole('cell')[2]!));
    expect(screen.getByRole('status', { name: 'where' }).textContent).toBe(path);
    expect(screen.queryByRole('dialog') !== null).toBe(busy);
  });

  it('Enter on a focusable cell opens it; a click on its own buttons does not', () => {
    renderRow({ ...localMeetingRecord({ id: ID, title: 'פגישה' }), status: 'ready' });
    act(() => fireEvent.click(screen.getByRole('button', { name: 'עריכת שם הפגישה' })));
    expect(screen.getByRole('status', { name: 'where' }).textContent).toBe('/');
    act(() => fireEvent.keyDown(screen.getAllByRole('cell')[2]!, { key: 'Enter' }));
    expect(screen.getByRole('status', { name: 'where' }).textContent).toBe(`/meetings/${ID}`);
  });
});
