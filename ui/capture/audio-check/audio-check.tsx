// One run of the audio check: the microphone first, then the computer's own sound, each through the
// core's live probe, with both levels on meters and a plain word on what worked.
import { CircleCheck, TriangleAlert } from 'lucide-react';
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { onAudioProbeLevel } from '../../base/bridge/events';
import type { CaptureChannel } from '../../base/bridge/records';
import { onLinux } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { LevelMeter } from '../../base/kit/level-meter';
import { uiStrings } from '../../base/strings/ui-strings';
import { type AudioCheckStatus, isSound, listeningPlan, meterLevel, PAUSE_BEFORE_SYSTEM_TEST_MS } from './audio-check-rules';
import { probeChannel } from './probe-channel';
import { type ChimeOutput, openChimeOutput } from './test-chime';

const texts = uiStrings.audioCheck;

type Step = CaptureChannel | 'done';
type Phase = 'listening' | 'passed' | 'failed';

export interface AudioCheckProps {
  mac: boolean;
  onEvent?: (status: AudioCheckStatus) => void;
  onFinish?: () => void;
  onFailedChange?: (failed: boolean) => void;
}

/** What one mounted run keeps beside its view: a run that went away is never resumed. */
interface Run {
  shown: boolean;
  channel: CaptureChannel | null;
  heard: boolean;
  timers: ReturnType<typeof setTimeout>[];
  chime: ChimeOutput | null;
}

const LINE_ICONS = { success: CircleCheck, warning: TriangleAlert };

/** A result of a test: a check icon in the success colour, or a warning icon in the warning colour. */
function ResultLine({ tone, children }: { tone: keyof typeof LINE_ICONS; children: ReactNode }) {
  const Icon = LINE_ICONS[tone];
  return (
    <p className={`audio-check-line audio-check-${tone}`}>
      <Icon size={18} aria-hidden="true" />
      <span>{children}</span>
    </p>
  );
}

export function AudioCheck({ mac, onEvent, onFinish, onFailedChange }: AudioCheckProps) {
  const [step, setStep] = useState<Step>('microphone');
  const [phase, setPhase] = useState<Phase>('listening');
  const [micPassed, setMicPassed] = useState(false);
  const [hintShown, setHintShown] = useState(false);
  const [levels, setLevels] = useState<Record<CaptureChannel, number>>({ microphone: 0, system: 0 });
  const run = useRef<Run | null>(null);
  const callbacks = useRef({ onEvent, onFinish, onFailedChange });
  callbacks.current = { onEvent, onFinish, onFailedChange };

  const setLevel = (channel: CaptureChannel, level: number) => setLevels((shown) => ({ ...shown, [channel]: level }));

  const test = async (current: Run, channel: CaptureChannel): Promise<void> => {
    current.channel = channel;
    current.heard = false;
    setStep(channel);
    setPhase('listening');
    callbacks.current.onFailedChange?.(false);
    setHintShown(false);
    setLevel(channel, 0);
    const plan = listeningPlan(channel, mac);
    current.timers.push(
      setTimeout(() => {
        if (current.channel === channel && !current.heard) setHintShown(true);
      }, plan.hintAfterMs),
    );

    const stopChime = channel === 'system' ? (current.chime?.play() ?? null) : null;
    let peak = 0;
    try {
      peak = await probeChannel(channel, plan.seconds);
    } catch {
      peak = 0;
    } finally {
      stopChime?.();
    }
    const passed = isSound(peak);
    if (!current.shown) return;
    current.channel = null;
    setHintShown(false);
    // The probe stops as soon as it hears enough, often within a second: the meter keeps the
    // loudest level of the step, so the user sees what was heard, until the channel is tested again.
    setLevel(channel, meterLevel(peak));

    const { onEvent: report, onFinish: finish, onFailedChange: failedChange } = callbacks.current;
    report?.(channel === 'microphone' ? (passed ? 'mic_ok' : 'mic_fail') : passed ? 'system_ok' : 'system_fail');
    if (!passed) {
      setPhase('failed');
      failedChange?.(true);
    } else if (channel === 'microphone') {
      setMicPassed(true);
      setPhase('passed');
      current.timers.push(
        setTimeout(() => {
          if (current.shown) void test(current, 'system');
        }, PAUSE_BEFORE_SYSTEM_TEST_MS),
      );
    } else {
      setStep('done');
      finish?.();
    }
  };

  useEffect(() => {
    // A Mac records the system sound without a chime of ours.
    const current: Run = { shown: true, channel: null, heard: false, timers: [], chime: mac ? null : openChimeOutput() };
    run.current = current;
    let stopListening: (() => void) | null = null;
    void onAudioProbeLevel(({ channel, level }) => {
      if (!current.shown || channel !== current.channel) return;
      if (isSound(level)) current.heard = true;
      setLevel(channel, meterLevel(level));
    })
      .then((stop) => {
        if (current.shown) stopListening = stop;
        else stop();
      })
      .catch(() => {});
    void test(current, 'microphone');
    return () => {
      current.shown = false;
      current.channel = null;
      current.timers.forEach(clearTimeout);
      current.chime?.close();
      stopListening?.();
    };
    // A run starts once per mount; callers start a new run by mounting a fresh check.
  }, []);

  const retry = (channel: CaptureChannel) => {
    if (run.current?.shown) void test(run.current, channel);
  };

  const openPermission = () => {
    callbacks.current.onEvent?.('permission_opened');
    bridge.requestScreenRecordingAccess().catch(() => {});
  };

  return (
    <div className="audio-check" role="status" aria-live="polite">
      <div className="audio-check-meters">
        <LevelMeter label={texts.meterYou} level={levels.microphone} />
        <LevelMeter label={texts.meterOthers} level={levels.system} />
      </div>
      {step === 'microphone' && phase === 'listening' && (
        <>
          <p className="audio-check-line">{texts.micInstruction}</p>
          {hintShown && <p className="audio-check-line audio-check-warning">{texts.micStillSilent}</p>}
        </>
      )}
      {step === 'microphone' && phase === 'passed' && <ResultLine tone="success">{texts.micPassed}</ResultLine>}
      {step === 'microphone' && phase === 'failed' && (
        <>
          <ResultLine tone="warning">{texts.micFailed}</ResultLine>
          <Button variant="secondary" label={texts.retry} onClick={() => retry('microphone')} />
        </>
      )}
      {step === 'system' && micPassed && <ResultLine tone="success">{texts.micPassed}</ResultLine>}
      {step === 'system' && phase === 'listening' && (
        <>
          <p className="audio-check-line">{mac ? texts.systemInstructionMac : texts.systemInstructionWindows}</p>
          {hintShown && (
            <p className="audio-check-line audio-check-warning">{mac ? texts.systemStillSilentMac : texts.systemStillSilentWindows}</p>
          )}
        </>
      )}
      {step === 'system' && phase === 'failed' && (
        <>
          <ResultLine tone="warning">{mac ? texts.systemFailedMac : onLinux(texts.systemFailedWindows, texts.systemFailedLinux)}</ResultLine>
          <div className="audio-check-actions">
            <Button variant="secondary" label={texts.retry} onClick={() => retry('system')} />
            {mac && <Button variant="text" label={texts.openPermission} onClick={openPermission} />}
          </div>
        </>
      )}
      {step === 'done' && (
        <>
          <ResultLine tone="success">{texts.systemPassed}</ResultLine>
          <p className="audio-check-line">
            <strong>{texts.done}</strong>
          </p>
        </>
      )}
    </div>
  );
}
