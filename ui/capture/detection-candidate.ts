// The meeting that detection has just announced, as the recording store holds it: shown as a
// prompt, or counted down to an automatic start.
import type { RecordingStoreContext } from './recording-store-context';
import { ignore } from './recording-store-context';
import type { RecordingStoreState } from './recording-store-types';
import { type DetectionPrompt, suggestedMeetingTitle } from './recording-rules';

const COUNTDOWN_TICK_MS = 1_000;

export type DetectionCandidate = Pick<RecordingStoreState, 'showCandidate' | 'dismissCandidate' | 'beginCountdown' | 'cancelCountdown'> & {
  /** Stops the countdown's clock and leaves the state alone. */
  stopCountdownTimer(): void;
};

export function detectionCandidate({ deps, set, get }: RecordingStoreContext): DetectionCandidate {
  let countdownTimer: ReturnType<typeof setInterval> | null = null;

  const startCandidate = async (prompt: DetectionPrompt) => {
    set({ errorCode: null });
    await get().start({ title: suggestedMeetingTitle(prompt), source: prompt.source, detectedPlatform: prompt.platform });
    if (get().errorCode !== null) set({ candidate: prompt });
  };

  const stopCountdownTimer = () => {
    if (countdownTimer !== null) clearInterval(countdownTimer);
    countdownTimer = null;
  };

  return {
    stopCountdownTimer,

    showCandidate(prompt) {
      if (get().snapshot?.state === 'recording') return;
      if (prompt.mode === 'automatic' && prompt.countdownSeconds <= 0) {
        void startCandidate(prompt);
        return;
      }
      set({ candidate: prompt, errorCode: null });
      if (prompt.mode === 'automatic') get().beginCountdown();
    },

    dismissCandidate() {
      const { candidate } = get();
      get().cancelCountdown();
      set({ candidate: null });
      if (candidate && deps.isDesktop()) deps.core.dismissCandidate(candidate.platform).catch(ignore);
    },

    beginCountdown() {
      const { candidate } = get();
      if (!candidate) return;
      if (candidate.countdownSeconds <= 0) {
        void startCandidate(candidate);
        return;
      }
      stopCountdownTimer();
      set({ countdown: candidate.countdownSeconds });
      countdownTimer = setInterval(() => {
        const { countdown, candidate: shown } = get();
        if (countdown === null || countdown <= 1) {
          get().cancelCountdown();
          if (shown) void startCandidate(shown);
        } else {
          set({ countdown: countdown - 1 });
        }
      }, COUNTDOWN_TICK_MS);
    },

    cancelCountdown() {
      stopCountdownTimer();
      set({ countdown: null });
    },
  };
}
