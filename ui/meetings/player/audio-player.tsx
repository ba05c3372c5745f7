// The player under a meeting's summary and transcript: the meeting's own recording, assembled by the
// core from the chunks this computer holds. It reports where it stands and seeks where it is asked.
// Whatever its length, the recording plays from the shell's loopback source, which reads the file
// in the ranges the media pipeline asks for: it never crosses the bridge, and the first press
// waits only for the first range.
import { Pause, Play, RotateCcw, RotateCw, Volume2, VolumeX } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { bridgeErrorMessage } from '../../base/bridge/errors';
import { isDesktop, playbackUrl } from '../../base/bridge/shell';
import { logDebug } from '../../base/diagnostics/debug-log';
import { Button } from '../../base/kit/button';
import { IconButton } from '../../base/kit/icon-button';
import { LiveAnnouncer } from '../../base/kit/live-announcer';
import { Spinner } from '../../base/kit/spinner';
import { formatClock } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import {
  ARROW_SEEK_SECONDS,
  clamp,
  closeMedia,
  hasNoLocalAudio,
  isAbortedStart,
  isPressedBySpace,
  isTypingTarget,
  restartMedia,
  SKIP_SECONDS,
  VOLUME_STEP,
} from './playback-source';
import { RateMenu } from './rate-menu';
import { watchForStall } from './stall-watch';
import './player.css';

const texts = uiStrings.player;

export interface AudioPlayerProps {
  meetingId: string;
  durationSeconds: number;
  onTimeUpdate(seconds: number): void;
  /** Where the page asks the player to go; a new counter repeats a seek to the same second. */
  seekTarget: number | null;
  seekCounter: number;
}

/** Why there is nothing to play: the computer holds no audio of the meeting, or loading it failed. */
type LoadFailure = 'no-local-audio' | 'failed';

/** Loads the meeting's recording again whenever the meeting, its length or the retry count changes. */
function usePlaybackSource(meetingId: string, durationSeconds: number, retry: number) {
  // A new object for every load, the same URL or not: the position starts over with a new load.
  const [source, setSource] = useState<{ url: string } | null>(null);
  const [duration, setDuration] = useState(durationSeconds);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<LoadFailure | null>(null);

  useEffect(() => {
    setDuration(durationSeconds);
    if (!isDesktop()) {
      setFailure('no-local-audio');
      return;
    }
    let stale = false;
    setLoading(true);
    setFailure(null);
    bridge
      .assembleMeetingPlayback(meetingId)
      .then(async (audio) => {
        const url = await playbackUrl(audio.path);
        if (stale) return;
        setSource({ url });
        setDuration(audio.duration_seconds || durationSeconds);
      })
      .catch((error: unknown) => {
        if (stale) return;
        logDebug('playback_assemble_failed', { meetingId, error: bridgeErrorMessage(error) });
        setFailure(hasNoLocalAudio(error) ? 'no-local-audio' : 'failed');
      })
      .finally(() => {
        if (!stale) setLoading(false);
      });
    return () => {
      stale = true;
    };
  }, [meetingId, durationSeconds, retry]);
  return { source, duration, setDuration, loading, failure };
}

/** The player's keys act only while it is shown and no dialog lies over the page. */
function isOnScreen(player: HTMLElement | null): boolean {
  return player !== null && player.closest('[hidden]') === null && document.querySelector('[aria-modal="true"]') === null;
}

export function AudioPlayer({ meetingId, durationSeconds, onTimeUpdate, seekTarget, seekCounter }: AudioPlayerProps) {
  const [retry, setRetry] = useState(0);
  const { source, duration, setDuration, loading, failure } = usePlaybackSource(meetingId, durationSeconds, retry);
  const media = useRef<HTMLAudioElement | null>(null);
  // The element's stream is closed when the element leaves the page, with the view or for a new
  // load; a detach that leaves it on the page (React's development checks) keeps it playing.
  const holdMedia = useCallback((element: HTMLAudioElement | null) => {
    media.current = element;
    if (!element) return;
    return () => {
      queueMicrotask(() => {
        if (!element.isConnected) closeMedia(element);
      });
    };
  }, []);
  const box = useRef<HTMLDivElement>(null);
  const [startFailed, setStartFailed] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [rate, setRate] = useState(1);
  const [position, setPosition] = useState(0);
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const lastVolume = useRef(1);
  const dragging = useRef(false);
  const [announcement, setAnnouncement] = useState('');
  const reportTime = useRef(onTimeUpdate);
  reportTime.current = onTimeUpdate;

  useEffect(() => setPosition(0), [source]);

  useEffect(() => {
    if (!media.current) return;
    media.current.volume = volume;
    media.current.muted = muted;
  }, [volume, muted, source]);

  const seek = useCallback(
    (seconds: number) => {
      const element = media.current;
      const known = element && Number.isFinite(element.duration) && element.duration > 0 ? element.duration : duration;
      const target = clamp(seconds, 0, known);
      if (element) element.currentTime = target;
      setPosition(target);
      reportTime.current(target);
    },
    [duration],
  );

  useEffect(() => {
    const element = media.current;
    if (!playing || !element) return;
    return watchForStall(element, (stalledAt) => {
      logDebug('playback_stalled', { position: stalledAt });
      restartMedia(element, stalledAt).catch((error: unknown) => {
        if (!isAbortedStart(error)) logDebug('playback_restart_failed', { error: bridgeErrorMessage(error) });
      });
    });
  }, [playing, source]);

  const latestSeek = useRef(seek);
  latestSeek.current = seek;
  useEffect(() => {
    if (typeof seekTarget === 'number') latestSeek.current(seekTarget);
  }, [seekTarget, seekCounter]);

  const togglePlay = useCallback(() => {
    const element = media.current;
    if (!element) return;
    if (element.paused) {
      setStartFailed(false);
      element.play().then(
        () => setAnnouncement(texts.play),
        (error: unknown) => {
          if (isAbortedStart(error)) return;
          logDebug('playback_start_failed', { error: bridgeErrorMessage(error) });
          setStartFailed(true);
          setAnnouncement(texts.playFailed);
        },
      );
    } else {
      element.pause();
      setAnnouncement(texts.pause);
    }
  }, []);

  const changeVolume = useCallback((level: number) => {
    const next = clamp(level, 0, 1);
    setVolume(next);
    if (next > 0) {
      lastVolume.current = next;
      setMuted(false);
    } else setMuted(true);
  }, []);

  const toggleMute = useCallback(() => {
    if (muted || volume === 0) {
      setVolume(lastVolume.current || 1);
      setMuted(false);
      setAnnouncement(texts.unmute);
    } else {
      if (volume > 0) lastVolume.current = volume;
      setMuted(true);
      setAnnouncement(texts.mute);
    }
  }, [muted, volume]);

  const keyState = useRef({ position, duration, volume, togglePlay, toggleMute, changeVolume });
  keyState.current = { position, duration, volume, togglePlay, toggleMute, changeVolume };
  useEffect(() => {
    if (!source) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey || isTypingTarget(event.target)) return;
      if (!isOnScreen(box.current)) return;
      const now = keyState.current;
      switch (event.key) {
        case ' ':
          if (isPressedBySpace(event.target)) return;
          now.togglePlay();
          break;
        case 'ArrowLeft':
          latestSeek.current(Math.max(0, now.position - ARROW_SEEK_SECONDS));
          break;
        case 'ArrowRight':
          latestSeek.current(Math.min(now.duration, now.position + ARROW_SEEK_SECONDS));
          break;
        case 'ArrowUp':
          now.changeVolume(now.volume + VOLUME_STEP);
          break;
        case 'ArrowDown':
          now.changeVolume(now.volume - VOLUME_STEP);
          break;
        case 'm':
        case 'M':
        case 'מ':
          now.toggleMute();
          break;
        default:
          return;
      }
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [source]);

  if (loading) {
    return (
      <div className="audio-player audio-player-message" role="status">
        <Spinner />
        <span>{texts.preparing}</span>
      </div>
    );
  }
  if (failure === 'no-local-audio') {
    return (
      <div className="audio-player audio-player-message">
        <div>
          <p className="audio-player-message-title">{texts.noLocalAudioTitle}</p>
          <p className="audio-player-message-body">{texts.noLocalAudioBody}</p>
        </div>
      </div>
    );
  }
  if (failure || !source) {
    return (
      <div className="audio-player audio-player-message">
        <div>
          <p className="audio-player-message-title">{texts.audioMissingTitle}</p>
          <p className="audio-player-message-body">{texts.audioMissingBody}</p>
        </div>
        <Button variant="text" label={texts.retryLoad} onClick={() => setRetry((count) => count + 1)} />
      </div>
    );
  }

  const silent = muted || volume === 0;
  return (
    <div className="audio-player" ref={box}>
      {/* Nothing is loaded before the first press. The web view's audio output, once the media is
          loaded, counts the time it then waits as already played, so a preloaded recording began
          with as much silence as the user had spent on the page before pressing play. */}
      <audio
        ref={holdMedia}
        src={source.url}
        preload="none"
        onLoadedMetadata={(event) => {
          const element = event.currentTarget;
          if (Number.isFinite(element.duration) && element.duration > 0) setDuration(element.duration);
          element.volume = volume;
          element.muted = muted;
          element.playbackRate = rate;
        }}
        onPlay={() => setPlaying(true)}
        onPlaying={() => setStartFailed(false)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(event) => {
          if (dragging.current) return;
          setPosition(event.currentTarget.currentTime);
          reportTime.current(event.currentTarget.currentTime);
        }}
      />
      {/* Time runs left to right on the sliders, so the controls around them do too. */}
      <div className="audio-player-controls" dir="ltr">
        <IconButton
          className="audio-player-play"
          tone="primary"
          label={playing ? texts.pause : texts.play}
          icon={playing ? <Pause size={20} /> : <Play size={20} />}
          onClick={togglePlay}
        />
        <IconButton label={texts.back10} icon={<RotateCcw size={18} />} onClick={() => seek(position - SKIP_SECONDS)} />
        <IconButton label={texts.forward10} icon={<RotateCw size={18} />} onClick={() => seek(position + SKIP_SECONDS)} />
        <span className="audio-player-time">
          {formatClock(position)} / {formatClock(duration)}
        </span>
        <input
          className="audio-player-progress"
          type="range"
          aria-label={texts.progress}
          min={0}
          max={Math.max(0.1, duration)}
          step={0.05}
          value={Math.min(position, Math.max(0.1, duration))}
          onPointerDown={() => {
            dragging.current = true;
          }}
          onPointerUp={(event) => {
            dragging.current = false;
            seek(Number(event.currentTarget.value));
          }}
          onChange={(event) => {
            const value = Number(event.target.value);
            if (dragging.current) setPosition(value);
            else seek(value);
          }}
        />
        <IconButton
          label={silent ? texts.unmute : texts.mute}
          icon={silent ? <VolumeX size={18} /> : <Volume2 size={18} />}
          onClick={toggleMute}
        />
        <input
          className="audio-player-volume"
          type="range"
          aria-label={texts.volume}
          min={0}
          max={1}
          step={0.01}
          value={silent ? 0 : volume}
          onChange={(event) => changeVolume(Number(event.target.value))}
        />
        <RateMenu
          rate={rate}
          onChoose={(chosen) => {
            setRate(chosen);
            if (media.current) media.current.playbackRate = chosen;
          }}
        />
      </div>
      {startFailed && (
        <p className="audio-player-error" role="alert">
          {texts.playFailed}
        </p>
      )}
      <LiveAnnouncer message={announcement} />
    </div>
  );
}
