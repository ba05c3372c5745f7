import './styles/global.css';
import './kit/kit.css';
import { attachMeetingQueryCache, markMeetingProcessing } from '../meetings/cache/meeting-cache';
import { bootstrapPage } from './app/bootstrap';
import { plugFramePorts } from './app/frame-ports';
import { MainApp } from './app/main-app';

// The widget's recording card is drawn by the capture feature; until it is wired in, the widget
// window stays transparent.
function WidgetApp() {
  return null;
}

// Another window's stop or broadcast marks a meeting here; only the window that marked it first tells the others.
plugFramePorts({ markMeetingProcessing: (meetingId) => markMeetingProcessing(meetingId, { broadcast: false }) });

bootstrapPage({ MainApp, WidgetApp, attachCache: attachMeetingQueryCache });
