// The chime played while the computer's own sound is tested: a rising major triad the system
// capture can hear, even when nothing else is playing.

const NOTES_HZ = [523.25, 659.25, 783.99];
const NOTE_SECONDS = 0.8;
const QUIET_GAIN = 0.0001;
const PEAK_GAIN = 0.25;
const ATTACK_SECONDS = 0.05;
const RELEASE_TAIL_SECONDS = 0.05;

type AudioContextClass = new () => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const scope = globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

/** Schedules the chime on `context` from its current time; answers its oscillators. */
export function scheduleChime(context: BaseAudioContext): OscillatorNode[] {
  const start = context.currentTime;
  return NOTES_HZ.map((frequency, index) => {
    const noteStart = start + index * NOTE_SECONDS;
    const noteEnd = noteStart + NOTE_SECONDS;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(QUIET_GAIN, noteStart);
    gain.gain.exponentialRampToValueAtTime(PEAK_GAIN, noteStart + ATTACK_SECONDS);
    gain.gain.exponentialRampToValueAtTime(QUIET_GAIN, noteEnd);
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start(noteStart);
    oscillator.stop(noteEnd + RELEASE_TAIL_SECONDS);
    return oscillator;
  });
}

export interface ChimeOutput {
  /** Plays the chime; the answer stops it. */
  play(): () => void;
  close(): void;
}

/**
 * Opens the audio output for the chime. Web views may refuse to start audio that does not follow a
 * press, and the chime plays seconds after the check was started, so the output is opened when the
 * check begins. Without audio output there is none, and the system test runs silently.
 */
export function openChimeOutput(): ChimeOutput | null {
  const Context = audioContextClass();
  if (!Context) return null;
  let context: AudioContext;
  try {
    context = new Context();
  } catch {
    return null;
  }
  return {
    play: () => {
      void context.resume().catch(() => {});
      const oscillators = scheduleChime(context);
      return () =>
        oscillators.forEach((oscillator) => {
          oscillator.disconnect();
        });
    },
    close: () => void context.close().catch(() => {}),
  };
}
