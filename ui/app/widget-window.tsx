// The widget window's page: the recording card over a recording store of its own. The meetings
// cache, the uploader and the service's client live in the main window; the store reaches the
// other windows by broadcast events and loads the service's client only if it ever calls it.
import { createPageRecordingStore } from '../capture/page-recording-store';
import { mountWindowView } from './bootstrap';
import { WidgetErrorBoundary } from './error-boundaries';
import { WidgetApp } from './widget-app';

const ignore = () => {};

export function createWidgetRecordingStore() {
  return createPageRecordingStore({
    uploader: { start: ignore, stop: ignore, kick: ignore },
    markMeetingProcessing: ignore,
    showNewMeeting: ignore,
    refreshMeeting: ignore,
  });
}

export function startWidgetWindow(): void {
  const recording = createWidgetRecordingStore();
  mountWindowView(
    <WidgetErrorBoundary>
      <WidgetApp recording={recording} />
    </WidgetErrorBoundary>,
  );
}
