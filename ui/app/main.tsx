import '../base/styles/global.css';
import '../base/kit/kit.css';
import { lazy } from 'react';
import {
  attachMeetingQueryCache,
  insertOptimisticMeeting,
  invalidateMeetingQueries,
  localMeetingRecord,
  markMeetingProcessing,
} from '../meetings/cache/meeting-cache';
import { bootstrapPage } from './bootstrap';
import { plugFramePorts } from '../capture/frame-ports';

// Each window loads only the root it shows: the widget its card, the main window its frame, and
// the detection window, which shows nothing, neither.
const MainApp = lazy(() => import('./main-app').then((module) => ({ default: module.MainApp })));
const WidgetApp = lazy(() => import('./widget-app').then((module) => ({ default: module.WidgetApp })));

// The meetings cache behind the frame's ports. A meeting marked through them was stopped in another
// window or is broadcast by the recording store itself, so the mark here tells no other window.
plugFramePorts({
  markMeetingProcessing: (meetingId) => markMeetingProcessing(meetingId, { broadcast: false }),
  showNewMeeting: (meeting) => insertOptimisticMeeting(localMeetingRecord(meeting)),
  refreshMeeting: (meetingId) => void invalidateMeetingQueries(meetingId),
});

bootstrapPage({ MainApp, WidgetApp, attachCache: attachMeetingQueryCache });
