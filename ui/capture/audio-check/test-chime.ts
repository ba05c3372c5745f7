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

/** Schedules the chime on `context` from its current time; answers when the last note ends. */
export function scheduleChime(context: BaseAudioContext): number {
  const start = context.currentTime;
  NOTES_HZ.forEach((frequency, index) => {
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
  });
  return start + NOTES_HZ.length * NOTE_SECONDS;
}

/** Plays the chime; the answer stops it and closes the audio output. Without audio output, nothing plays. */
export function playTestChime(): () => void {
  const Context = audioContextClass();
  if (!Context) return () => {};
  let context: AudioContext;
  try {
    context = new Context();
    scheduleChime(context);
  } catch {
    return () => {};
  }
  return () => {
    void context.close().catch(() => {});
  };
}
