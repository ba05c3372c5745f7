// The audio check against the core's live probe, played at the shell's wire.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serviceEvents } from '../../base/api/service-events';
import { uiStrings } from '../../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { AudioCheck } from './audio-check';
import { type AudioCheckStatus, listeningPlan, meterLevel, showAudioCheckCard } from './audio-check-rules';
import { AudioCheckCard } from './audio-check-card';
import * as chime from './test-chime';

const texts = uiStrings.audioCheck;

describe('the meter', () => {
  it.each([
    { why: 'silence', level: 0, shown: 0 },
    { why: 'a negative level', level: -0.5, shown: 0 },
    { why: 'not a number', level: Number.NaN, shown: 0 },
    { why: 'infinity is not a level', level: Number.POSITIVE_INFINITY, shown: 0 },
    { why: 'quiet speech rises faster than the level', level: 0.25, shown: 0.35 },
    { why: 'just below the cap', level: 1.05, shown: 0.7 * Math.sqrt(1.05) },
    { why: 'full bar from 1.06 on', level: 1.06, shown: 0.72 },
    { why: 'clipping stays a full bar', level: 4, shown: 0.72 },
  ])('$why', ({ level, shown }) => {
    expect(meterLevel(level)).toBeCloseTo(shown, 6);
  });
});

describe('listening plans', () => {
  it.each([
    { channel: 'microphone' as const, mac: false, plan: { seconds: 12, hintAfterMs: 3_000 } },
    { channel: 'microphone' as const, mac: true, plan: { seconds: 12, hintAfterMs: 3_000 } },
    { channel: 'system' as const, mac: true, plan: { seconds: 15, hintAfterMs: 5_000 } },
    { channel: 'system' as const, mac: false, plan: { seconds: 6, hintAfterMs: 3_000 } },
  ])('$channel on a Mac: $mac', ({ channel, mac, plan }) => {
    expect(listeningPlan(channel, mac)).toEqual(plan);
  });
});

describe('when the home screen offers the check', () => {
  it.each([
    { why: 'meetings still loading', stored: null, meetings: undefined, offered: false },
    { why: 'no meetings yet', stored: null, meetings: [], offered: true },
    { why: 'only imported meetings', stored: '', meetings: [{ source: 'import' }], offered: true },
    { why: 'one recorded meeting', stored: null, meetings: [{ source: 'import' }, { source: 'desktop' }], offered: false },
    { why: 'closed once before', stored: 'dismissed', meetings: [], offered: false },
  ])('$why', ({ stored, meetings, offered }) => {
    expect(showAudioCheckCard(stored, meetings)).toBe(offered);
  });
});

interface Probe {
  channel: string;
  seconds: number;
  deviceId?: string;
  resolve: (level: number) => void;
}

let shell: FakeShell;
let probes: Probe[];
let stopChime: ReturnType<typeof vi.fn<() => void>>;
let playChime: ReturnType<typeof vi.fn<() => () => void>>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(serviceEvents, 'trackEvent').mockResolvedValue(undefined);
  shell = installFakeShell('main');
  probes = [];
  stopChime = vi.fn<() => void>();
  playChime = vi.fn(() => stopChime);
  vi.spyOn(chime, 'openChimeOutput').mockReturnValue({ play: playChime, close: () => {} });
  shell.answer('get_setting', ({ args }: { args: { key: string } }) => (args.key === 'audio.microphone' ? 'usb-mic' : ''));
  // The core answers a probe when the test says so; the page waits meanwhile, as it does for the real one.
  const wire = (globalThis as unknown as { webkit: { messageHandlers: { mervalo: { postMessage: (m: unknown) => Promise<unknown> } } } }).webkit
    .messageHandlers.mervalo;
  const answer = wire.postMessage;
  wire.postMessage = (message: unknown) => {
    const { cmd, args } = message as { cmd: string; args: Record<string, unknown> };
    if (cmd !== 'probe_audio_channel_live') return answer(message);
    return new Promise((resolve) =>
      probes.push({
        channel: args.channel as string,
        seconds: args.seconds as number,
        deviceId: args.deviceId as string | undefined,
        resolve: (level) => resolve({ ok: true, value: level }),
      }),
    );
  };
});

afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const press = (button: HTMLElement) => act(async () => void fireEvent.click(button));
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const level = (channel: string, value: number) => act(() => shell.dispatch('mervalo://audio-probe-level', { channel, level: value }));

async function answerProbe(value: number) {
  await act(async () => probes.at(-1)!.resolve(value));
  await settle();
}

/** The silence hint shows exactly `afterMs` into a test that hears nothing. */
async function expectHintAfter(afterMs: number, hint: string) {
  await advance(afterMs - 1);
  expect(screen.queryByText(hint)).toBeNull();
  await advance(1);
  expect(screen.getByText(hint)).toBeTruthy();
}

/** Passes the microphone test and waits for the system test to start listening. */
async function passMicrophone() {
  await answerProbe(0.5);
  await advance(1_200);
  await settle();
}

function renderCheck(mac = false) {
  const events: AudioCheckStatus[] = [];
  const failed: boolean[] = [];
  const onFinish = vi.fn();
  const view = render(<AudioCheck mac={mac} onEvent={(status) => events.push(status)} onFinish={onFinish} onFailedChange={(value) => failed.push(value)} />);
  return { events, failed, onFinish, unmount: view.unmount };
}

const meterPercent = (label: string) => Number(screen.getByRole('meter', { name: label }).getAttribute('aria-valuenow'));

describe('a run of the check', () => {
  it('listens to the chosen microphone, then the system sound with the chime, and finishes', async () => {
    const run = renderCheck();
    await settle();
    expect(probes).toMatchObject([{ channel: 'microphone', seconds: 12, deviceId: 'usb-mic' }]);
    expect(screen.getByText(texts.micInstruction)).toBeTruthy();
    await level('microphone', 0.25);
    expect(meterPercent(texts.meterYou)).toBe(49);
    await level('system', 0.5);
    expect(meterPercent(texts.meterOthers)).toBe(0);

    await answerProbe(0.3);
    expect(screen.getByText(texts.micPassed)).toBeTruthy();
    // The step's peak stays on the meter once the step is over.
    expect(meterPercent(texts.meterYou)).toBe(54);
    await advance(1_199);
    expect(probes).toHaveLength(1);
    await advance(1);
    await settle();
    expect(probes[1]).toMatchObject({ channel: 'system', seconds: 6, deviceId: undefined });
    expect(playChime).toHaveBeenCalledTimes(1);
    expect(screen.getByText(texts.systemInstructionWindows)).toBeTruthy();

    await answerProbe(0.2);
    expect(stopChime).toHaveBeenCalledTimes(1);
    expect(screen.getByText(texts.systemPassed)).toBeTruthy();
    expect(screen.getByText(texts.done)).toBeTruthy();
    expect(run.events).toEqual(['mic_ok', 'system_ok']);
    expect(run.onFinish).toHaveBeenCalledTimes(1);
  });

  it('hints after 3 s of silence, keeps listening, and fails a peak of exactly 0.01', async () => {
    const run = renderCheck();
    await settle();
    await expectHintAfter(3_000, texts.micStillSilent);
    await answerProbe(0.01);
    expect(screen.getByText(texts.micFailed)).toBeTruthy();
    expect(run.events).toEqual(['mic_fail']);
    expect(run.failed).toEqual([false, true]);

    await press(screen.getByRole('button', { name: texts.retry }));
    await settle();
    expect(probes.map((probe) => probe.channel)).toEqual(['microphone', 'microphone']);
    expect(run.failed).toEqual([false, true, false]);
  });

  it('gives no hint once sound was heard', async () => {
    renderCheck();
    await settle();
    await level('microphone', 0.02);
    await advance(3_000);
    expect(screen.queryByText(texts.micStillSilent)).toBeNull();
  });

  it('waits 15 s on a Mac with its hint after 5 s, plays no chime and offers the permission', async () => {
    const run = renderCheck(true);
    await settle();
    await passMicrophone();
    expect(probes[1]).toMatchObject({ channel: 'system', seconds: 15 });
    expect(chime.openChimeOutput).not.toHaveBeenCalled();
    await expectHintAfter(5_000, texts.systemStillSilentMac);
    await answerProbe(0);
    expect(screen.getByText(texts.systemFailedMac)).toBeTruthy();
    await press(screen.getByRole('button', { name: texts.openPermission }));
    expect(run.events).toEqual(['mic_ok', 'system_fail', 'permission_opened']);
    expect(shell.commands()).toContain('request_screen_recording_access');
  });

  it.each([
    { platform: 'Linux x86_64', text: texts.systemFailedLinux },
    { platform: 'Win32', text: texts.systemFailedWindows },
  ])('names the system sound settings of $platform when the system test fails', async ({ platform, text }) => {
    Object.defineProperty(navigator, 'platform', { value: platform, configurable: true });
    renderCheck();
    await settle();
    await passMicrophone();
    await answerProbe(0);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('button', { name: texts.openPermission })).toBeNull();
  });

  it('fails a test whose probe fails, and does nothing more once gone', async () => {
    const run = renderCheck();
    await settle();
    await act(async () => probes[0]!.resolve(Number.NaN));
    await settle();
    expect(run.events).toEqual(['mic_fail']);
    await press(screen.getByRole('button', { name: texts.retry }));
    await settle();
    run.unmount();
    await answerProbe(0.5);
    await advance(5_000);
    expect(probes).toHaveLength(2);
  });
});

describe('the home card', () => {
  it.each([
    { why: 'later before starting is skipped', steps: 'later', closing: 'dismissed', last: 'skipped' },
    { why: 'closing after a failed run is closed', steps: 'fail', closing: 'dismissed', last: 'closed' },
    { why: 'closing after success is done', steps: 'pass', closing: 'done', last: 'closed' },
  ])('$why', async ({ steps, closing, last }) => {
    const onClose = vi.fn();
    render(<AudioCheckCard onClose={onClose} />);
    if (steps === 'later') {
      await press(screen.getByRole('button', { name: texts.later }));
    } else {
      await press(screen.getByRole('button', { name: texts.start }));
      await settle();
      if (steps === 'fail') {
        await answerProbe(0);
        expect(screen.getByText(texts.afterFailure)).toBeTruthy();
      } else {
        await passMicrophone();
        await answerProbe(0.5);
      }
      await press(screen.getByRole('button', { name: texts.close }));
    }
    expect(onClose).toHaveBeenCalledWith(closing);
    const sent = vi.mocked(serviceEvents.trackEvent).mock.calls;
    expect(sent.every(([name]) => name === 'audio_check')).toBe(true);
    expect(sent.at(0)?.[1]).toMatchObject({ status: 'shown', where: 'home' });
    expect(sent.at(-1)?.[1]).toMatchObject({ status: last, where: 'home' });
  });
});
