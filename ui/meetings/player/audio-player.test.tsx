// The player over the core played at the shell's wire; jsdom's media element is driven by hand.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { uiStrings } from '../../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { AudioPlayer } from './audio-player';
import { STALL_CHECK_MS, STALL_CHECKS } from './stall-watch';

const texts = uiStrings.player;
const SOURCE_URL = 'http://127.0.0.1:40123/0123456789abcdef0123456789abcdef';
let shell: FakeShell;
let played: HTMLMediaElement[];

beforeEach(() => {
  shell = installFakeShell('main');
  shell.answer('plugin:playback|serve', SOURCE_URL);
  played = [];
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    played.push(this);
    this.dispatchEvent(new Event('play'));
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    this.dispatchEvent(new Event('pause'));
  });
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

function renderPlayer(extra: { seekTarget?: number | null; seekCounter?: number } = {}) {
  const times: number[] = [];
  const view = render(
    <AudioPlayer meetingId="m1" durationSeconds={120} onTimeUpdate={(seconds) => times.push(seconds)} seekTarget={extra.seekTarget ?? null} seekCounter={extra.seekCounter ?? 0} />,
  );
  return { times, ...view };
}

const audioElement = () => document.querySelector('audio')!;

/** The recording is loaded and the player's effects, its key listener among them, have run. */
async function loaded(): Promise<void> {
  await screen.findByRole('button', { name: texts.play });
  await act(async () => {});
}

describe('loading the recording', () => {
  it('plays the assembled recording from the shell\'s source, whatever its length', async () => {
    shell.answer('assemble_meeting_playback', { path: '/d/playback/m1.wav', duration_seconds: 90 });
    renderPlayer();
    await screen.findByRole('button', { name: texts.play });
    expect(audioElement().getAttribute('src')).toBe(SOURCE_URL);
    expect(screen.getByText('0:00 / 1:30')).toBeTruthy();
    expect(shell.posted.slice(0, 2)).toEqual([
      { cmd: 'assemble_meeting_playback', args: { meetingId: 'm1' } },
      { cmd: 'plugin:playback|serve', args: { path: '/d/playback/m1.wav' } },
    ]);
  });

  it.each(['not_found', 'encoder_failure'])('a meeting whose audio this computer lacks (%s) says so, with nothing to retry', async (code) => {
    shell.fail('assemble_meeting_playback', code);
    renderPlayer();
    await screen.findByText(texts.noLocalAudioTitle);
    expect(screen.queryByRole('button', { name: texts.retryLoad })).toBeNull();
  });

  it('a load that failed otherwise shows the missing-audio state, and retry loads again', async () => {
    shell.fail('assemble_meeting_playback', 'storage');
    renderPlayer();
    await screen.findByText(texts.audioMissingTitle);
    shell.answer('assemble_meeting_playback', { path: '/d/p.wav', duration_seconds: 5 });
    await userEvent.click(screen.getByRole('button', { name: texts.retryLoad }));
    await screen.findByRole('button', { name: texts.play });
    expect(shell.commands().filter((cmd) => cmd === 'assemble_meeting_playback')).toHaveLength(2);
  });

  it('a recording the shell cannot serve shows the missing-audio state, with retry', async () => {
    shell.answer('assemble_meeting_playback', { path: '/d/playback/m1.wav', duration_seconds: 900 });
    shell.fail('plugin:playback|serve', 'internal', 'the playback source found no loopback port');
    renderPlayer();
    await screen.findByText(texts.audioMissingTitle);
    expect(screen.getByRole('button', { name: texts.retryLoad })).toBeTruthy();
  });

  it('outside the desktop shell there is no recording to play', async () => {
    shell.uninstall();
    renderPlayer();
    await screen.findByText(texts.noLocalAudioTitle);
  });

  it('closes the media stream when the view goes away', async () => {
    shell.answer('assemble_meeting_playback', { path: '/d/p.wav', duration_seconds: 5 });
    const view = renderPlayer();
    await screen.findByRole('button', { name: texts.play });
    const element = audioElement();
    const load = vi.spyOn(element, 'load').mockImplementation(() => {});
    view.unmount();
    await act(async () => {});
    expect(element.hasAttribute('src')).toBe(false);
    expect(load).toHaveBeenCalled();
  });
});

describe('controls', () => {
  beforeEach(async () => {
    shell.answer('assemble_meeting_playback', { path: '/d/p.wav', duration_seconds: 60 });
  });

  it('Space plays and pauses, except while typing in a text box', async () => {
    render(
      <>
        <input aria-label="search" />
        <AudioPlayer meetingId="m1" durationSeconds={60} onTimeUpdate={() => {}} seekTarget={null} seekCounter={0} />
      </>,
    );
    await loaded();
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'search' }), { key: ' ' });
    expect(played).toHaveLength(0);
    fireEvent.keyDown(document.body, { key: ' ' });
    await screen.findByRole('button', { name: texts.pause });
    fireEvent.keyDown(document.body, { key: ' ', ctrlKey: true });
    expect(screen.getByRole('button', { name: texts.pause })).toBeTruthy();
  });

  it('a refused start shows an error, and the next press tries again', async () => {
    renderPlayer();
    await loaded();
    vi.mocked(HTMLMediaElement.prototype.play).mockRejectedValueOnce(new DOMException('no output', 'NotSupportedError'));
    await userEvent.click(screen.getByRole('button', { name: texts.play }));
    expect((await screen.findByRole('alert')).textContent).toBe(texts.playFailed);
    await userEvent.click(screen.getByRole('button', { name: texts.play }));
    await screen.findByRole('button', { name: texts.pause });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    { why: 'Space on a focused button presses that button', hidden: false, key: ' ', on: 'button' as const },
    { why: 'Space does nothing while the player is hidden', hidden: true, key: ' ', on: 'body' as const },
    { why: 'an arrow does nothing while the player is hidden', hidden: true, key: 'ArrowRight', on: 'body' as const },
  ])('$why', async ({ hidden, key, on }) => {
    const times: number[] = [];
    render(
      <>
        <button type="button">other</button>
        <div hidden={hidden}>
          <AudioPlayer meetingId="m1" durationSeconds={60} onTimeUpdate={(seconds) => times.push(seconds)} seekTarget={null} seekCounter={0} />
        </div>
      </>,
    );
    await screen.findByRole('button', { name: texts.play, hidden: true });
    await act(async () => {});
    fireEvent.keyDown(on === 'button' ? screen.getByRole('button', { name: 'other' }) : document.body, { key });
    expect(played).toHaveLength(0);
    expect(times).toEqual([]);
  });

  it('the arrow keys seek 5 s within the recording and report the time', async () => {
    const { times } = renderPlayer();
    await loaded();
    fireEvent.keyDown(document.body, { key: 'ArrowLeft' });
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    expect(times).toEqual([0, 5, 10]);
    expect(audioElement().currentTime).toBe(10);
  });

  it('a seek target from the page is applied, again for the same second with a new counter', async () => {
    const { times, rerender } = renderPlayer({ seekTarget: 30, seekCounter: 1 });
    await loaded();
    const again = (counter: number) => (
      <AudioPlayer meetingId="m1" durationSeconds={120} onTimeUpdate={(seconds) => times.push(seconds)} seekTarget={30} seekCounter={counter} />
    );
    rerender(again(2));
    expect(times.filter((time) => time === 30).length).toBeGreaterThanOrEqual(2);
    expect(audioElement().currentTime).toBe(30);
  });

  it('the volume keys step by 0.05, and m mutes and unmutes to the last volume', async () => {
    renderPlayer();
    await loaded();
    const volume = () => Number((screen.getByRole('slider', { name: texts.volume }) as HTMLInputElement).value);
    fireEvent.keyDown(document.body, { key: 'ArrowDown' });
    fireEvent.keyDown(document.body, { key: 'ArrowDown' });
    expect(volume()).toBeCloseTo(0.9);
    fireEvent.keyDown(document.body, { key: 'מ' });
    expect(volume()).toBe(0);
    expect(audioElement().muted).toBe(true);
    fireEvent.keyDown(document.body, { key: 'm' });
    expect(volume()).toBeCloseTo(0.9);
    expect(screen.getByRole('button', { name: texts.mute })).toBeTruthy();
  });

  it('the rate menu sets the rate and closes on Escape', async () => {
    renderPlayer();
    await loaded();
    const rateButton = screen.getByRole('button', { name: texts.speed });
    await userEvent.click(rateButton);
    await userEvent.click(screen.getByRole('menuitemradio', { name: '1.5x' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(rateButton.textContent).toBe('1.5x');
    expect(audioElement().playbackRate).toBe(1.5);
    await userEvent.click(rateButton);
    expect(screen.getByRole('menuitemradio', { name: '1.5x' }).getAttribute('aria-checked')).toBe('true');
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }));
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  });

  it('a playing player that stands still with its data at hand is loaded again where it stood, until it is paused', async () => {
    renderPlayer();
    await loaded();
    const element = audioElement();
    element.currentTime = 42;
    let paused = true;
    Object.defineProperty(element, 'paused', { get: () => paused });
    Object.defineProperty(element, 'buffered', { get: () => ({ length: 1, start: () => 0, end: () => 60 }) });
    const load = vi.spyOn(element, 'load').mockImplementation(() => {});
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole('button', { name: texts.play }));
      paused = false;
      act(() => void vi.advanceTimersByTime(STALL_CHECKS * STALL_CHECK_MS));
      expect(load).toHaveBeenCalledTimes(1);
      expect(played).toEqual([element, element]);
      expect(element.currentTime).toBe(42);
      fireEvent.click(screen.getByRole('button', { name: texts.pause }));
      paused = true;
      act(() => void vi.advanceTimersByTime(3 * STALL_CHECKS * STALL_CHECK_MS));
      expect(load).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
