// The main window's page: the application frame over the page's cache of server data, with the
// meetings cache behind the capture side's ports.
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router';
import { createServerDataCache } from '../base/api/server-data-cache';
import { plugFramePorts } from '../capture/frame-ports';
import {
  attachMeetingQueryCache,
  insertOptimisticMeeting,
  invalidateMeetingQueries,
  localMeetingRecord,
  markMeetingProcessing,
} from '../meetings/cache/meeting-cache';
import { mountWindowView } from './bootstrap';
import { AppErrorBoundary } from './error-boundaries';
import { MainApp } from './main-app';

export function startMainWindow(): void {
  const cache = createServerDataCache();
  attachMeetingQueryCache(cache);
  // A meeting marked through the ports was stopped in another window or is broadcast by the
  // recording store itself, so the mark here tells no other window.
  plugFramePorts({
    markMeetingProcessing: (meetingId) => markMeetingProcessing(meetingId, { broadcast: false }),
    showNewMeeting: (meeting) => insertOptimisticMeeting(localMeetingRecord(meeting)),
    refreshMeeting: (meetingId) => void invalidateMeetingQueries(meetingId),
  });
  mountWindowView(
    <QueryClientProvider client={cache}>
      <AppErrorBoundary>
        <BrowserRouter>
          <MainApp />
        </BrowserRouter>
      </AppErrorBoundary>
    </QueryClientProvider>,
  );
}
