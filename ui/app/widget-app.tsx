// The floating card of the widget window while a recording runs: state, clock, pause or resume,
// stop and a menu with discard, at a normal and a minimised size. It acts on the core through this
// page's own recording store and asks the main window, by broadcast events, for everything else.
import { Maximize2, Minimize2, Pause, Play, Square } from 'lucide-react';
import { type MouseEvent, useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { createDurationCapWatch } from './duration-cap';
import { bridge } from '../base/bridge/bridge';
import { notifyRecordingCapped, requestDiscardFromWidget, requestOpenProcessing } from '../base/bridge/events';
import { currentWindow, DRAG_REGION_ATTRIBUTE } from '../base/bridge/shell';
import { hostOs, screenCapturePrivacySettingsUrl } from '../base/diagnostics/host';
import { classNames } from '../base/kit/class-names';
import { IconButton } from '../base/kit/icon-button';
import { LiveAnnouncer } from '../base/kit/live-announcer';
import { LtrNumber } from '../base/kit/ltr-number';
import { Spinner } from '../base/kit/spinner';
import { formatClockLong } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { captureStateOf, recordedSecondsOf, widgetStateWord, writerStopped } from '../capture/recording-rules';
import { RecordingMenu } from '../capture/recording-menu';
import type { RecordingStore } from '../capture/recording-store';
import { openSettingsPane } from '../capture/start-failure';
import { useElapsedSeconds } from '../capture/use-elapsed-seconds';
import '../capture/capture.css';
import './widget.css';

const texts = uiStrings.recording;
const ignore = () => {};

export const WIDGET_SIZES = {
  normal: { width: 338, height: 150 },
  minimized: { width: 196, height: 84 },
} as const;

type StopCause = 'user' | 'duration_cap';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

/** A press on the card, away from its controls, moves the window (it has no title bar). */
function startDragging(event: MouseEvent) {
  if (event.button !== 0 || (event.target as Element).closest('[data-no-drag], button, a, input')) return;
  currentWindow.startDragging().catch(ignore);
}

function useSnapshotKeptFresh(recording: RecordingStore) {
  useEffect(() => {
    const store = recording.getState();
    store.startPolling();
    void store.poll();
    const poll = () => void recording.getState().poll();
    window.addEventListener('focus', poll);
    document.addEventListener('visibilitychange', poll);
    // The shell's own word that the window became active, which the page's focus event can miss.
    let mounted = true;
    let stopListening: (() => void) | null = null;
    currentWindow.onFocused(poll).then((removal) => (mounted ? (stopListening = removal) : removal()), ignore);
    return () => {
      mounted = false;
      stopListening?.();
      window.removeEventListener('focus', poll);
      document.removeEventListener('visibilitychange', poll);
      recording.getState().stopPolling();
    };
  }, [recording]);
}

function WaitingCard({ minimized, text }: { minimized: boolean; text: string }) {
  return (
    <div className={classNames('widget-card', 'widget-waiting', minimized && 'widget-fill')} role="status" {...dragRegion} onMouseDown={startDragging}>
      <Spinner size={18} />
      <span>{text}</span>
    </div>
  );
}

/** The card over the widget page's own recording store. */
export function WidgetApp({ recording }: { recording: RecordingStore }) {
  const state = useStore(recording);
  const { snapshot, stopFailed } = state;
  const view = captureStateOf(state);
  const [minimized, setMinimized] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const stopInFlight = useRef(false);
  const elapsed = useElapsedSeconds(snapshot);

  const live = view === 'live' && snapshot !== null;
  const stoppedWriting = live && writerStopped(snapshot);
  const micOnly = live && snapshot.system_capture_unavailable;
  const paused = snapshot?.state === 'paused';

  useSnapshotKeptFresh(recording);

  useEffect(() => {
    const size = minimized ? WIDGET_SIZES.minimized : WIDGET_SIZES.normal;
    currentWindow.setSize(size.width, size.height).catch(ignore);
  }, [minimized]);

  // What needs the user's eye brings the card back to its normal size.
  useEffect(() => {
    if (stoppedWriting || stopFailed || micOnly) setMinimized(false);
  }, [stoppedWriting, stopFailed, micOnly]);

  useEffect(() => {
    if (!live) setMenuOpen(false);
  }, [live]);

  const stop = useCallback(
    async (cause: StopCause) => {
      if (stopInFlight.current || captureStateOf(recording.getState()) !== 'live') return;
      stopInFlight.current = true;
      setMenuOpen(false);
      try {
        const outcome = await recording.getState().stop();
        await bridge.showMainWindow().catch(ignore);
        if (cause === 'duration_cap' && !recording.getState().stopFailed) await notifyRecordingCapped({ reason: 'duration_cap' }).catch(ignore);
        if (outcome?.meetingId) await requestOpenProcessing(outcome.meetingId).catch(ignore);
      } finally {
        stopInFlight.current = false;
      }
    },
    [recording],
  );

  const capWatch = useRef<ReturnType<typeof createDurationCapWatch> | null>(null);
  capWatch.current ??= createDurationCapWatch(() => stop('duration_cap'));
  useEffect(() => {
    if (!live) return;
    capWatch.current?.({ hasSnapshot: true, recordedSeconds: recordedSecondsOf(snapshot, Date.now()), stopping: state.stopping });
  }, [live, snapshot, elapsed, state.stopping]);

  const toggleMinimized = () => {
    if (view === 'discarding') return;
    setMenuOpen(false);
    if (!minimized && (stoppedWriting || stopFailed)) return;
    setMinimized(!minimized);
  };

  const toggleMenu = () => {
    if (menuOpen) {
      setMenuOpen(false);
    } else if (live) {
      // The service's client is loaded only now: the widget's page has no other use for it.
      void import('../base/api/service-events').then(({ serviceEvents }) => serviceEvents.trackEvent('recording_discard_menu_opened', { source: 'widget' }));
      setMenuOpen(true);
    }
  };

  const requestDiscard = () => {
    if (!live) return;
    setMenuOpen(false);
    requestDiscardFromWidget({ elapsedSeconds: elapsed, wasPaused: paused }).catch(ignore);
    bridge.showMainWindow().catch(ignore);
  };

  const togglePause = () => void (paused ? recording.getState().resume() : recording.getState().pause());

  if (!live) {
    let text: string = uiStrings.common.loading;
    if (view === 'discarding') text = texts.discarding;
    else if (view === 'saving') text = texts.saving;
    return (
      <div className={classNames('widget-window', minimized ? 'widget-window-minimized' : 'widget-window-normal')} dir="rtl">
        <WaitingCard minimized={minimized} text={text} />
      </div>
    );
  }

  const { word, tone } = widgetStateWord(snapshot);
  const wordBesideClock = word === 'widgetActive' || word === 'widgetPaused';
  const announcement = stoppedWriting ? texts.writerStopped : paused ? uiStrings.a11y.recordingPaused : uiStrings.a11y.recordingActive;
  const dot = <span className={classNames('recording-dot', `tone-${tone}`, tone === 'recording' && 'recording-dot-pulse')} aria-hidden="true" />;
  const stopButton = (size: number) => (
    <IconButton
      className="widget-stop"
      tone="recording"
      label={texts.stopTooltip}
      icon={<Square size={size} fill="currentColor" />}
      data-no-drag=""
      onClick={() => void stop('user')}
    />
  );

  if (minimized) {
    return (
      <div className="widget-window widget-window-minimized" dir="rtl">
        <div className="widget-card widget-fill widget-mini-row" aria-label={texts[word]} {...dragRegion} onMouseDown={startDragging}>
          {dot}
          <span className="widget-mini-clock">
            <LtrNumber>{formatClockLong(elapsed)}</LtrNumber>
          </span>
          <IconButton className="widget-restore" label={texts.openFull} icon={<Maximize2 size={16} />} data-no-drag="" onClick={toggleMinimized} />
          {stopButton(14)}
        </div>
        <LiveAnnouncer message={announcement} />
      </div>
    );
  }

  let notice: { text: string; tone: 'danger' | 'warning'; settings?: boolean } | null = null;
  if (stopFailed) notice = { text: texts.stopFailed, tone: 'danger' };
  else if (stoppedWriting) notice = { text: texts.writerStoppedWidget, tone: 'danger' };
  else if (micOnly) notice = { text: texts.micOnlyWidget, tone: 'warning', settings: hostOs() === 'macos' };
  return (
    <div className="widget-window widget-window-normal" dir="rtl">
      <div className="widget-notice-band">
        {notice && !menuOpen && (
          <div className={`widget-notice widget-notice-${notice.tone}`} role={notice.tone === 'danger' ? 'alert' : 'status'}>
            <span>{notice.text}</span>
            {notice.settings && (
              <button type="button" className="widget-notice-action" data-no-drag="" onClick={() => openSettingsPane(screenCapturePrivacySettingsUrl())}>
                {texts.openSystemSettings}
              </button>
            )}
          </div>
        )}
      </div>
      <div className="widget-card widget-card-normal" {...dragRegion} onMouseDown={startDragging}>
        <button
          type="button"
          className="kit-icon-button kit-icon-button-neutral widget-minimize"
          aria-label={texts.minimizeWidget}
          title={texts.minimize}
          data-no-drag=""
          onClick={toggleMinimized}
        >
          <Minimize2 size={14} />
        </button>
        <div className="widget-status" {...dragRegion}>
          <div className="widget-status-line">
            {dot}
            <span className="widget-clock">
              <LtrNumber>{formatClockLong(elapsed)}</LtrNumber>
            </span>
            {wordBesideClock && <span className={`widget-word tone-${tone}`}>{texts[word]}</span>}
          </div>
          {!wordBesideClock && <span className={`widget-word-small tone-${tone}`}>{texts[word]}</span>}
        </div>
        <div className="widget-actions" data-no-drag="">
          <IconButton
            className="widget-pause"
            label={paused ? texts.resume : texts.pause}
            icon={paused ? <Play size={18} /> : <Pause size={18} />}
            onClick={togglePause}
          />
          {stopButton(16)}
          <RecordingMenu open={menuOpen} placement="above" onToggle={toggleMenu} onClose={() => setMenuOpen(false)} onDiscard={requestDiscard} />
        </div>
      </div>
      <LiveAnnouncer message={announcement} />
    </div>
  );
}
