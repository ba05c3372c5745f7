import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Toast } from './toast';

describe('Toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['success', 4000],
    ['error', 6000],
  ] as const)('dismisses itself %s after %d ms', (tone, ms) => {
    const onDismiss = vi.fn();
    render(<Toast message="נשמר" tone={tone} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('restarts when the message changes and calls the latest callback', () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<Toast message="א" onDismiss={first} />);
    act(() => vi.advanceTimersByTime(3000));
    rerender(<Toast message="ב" onDismiss={latest} />);
    act(() => vi.advanceTimersByTime(3999));
    expect(latest).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it('a new callback alone does not restart the timer', () => {
    const latest = vi.fn();
    const { rerender } = render(<Toast message="א" onDismiss={() => {}} />);
    act(() => vi.advanceTimersByTime(3000));
    rerender(<Toast message="א" onDismiss={latest} />);
    act(() => vi.advanceTimersByTime(1000));
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it('dismisses at once from its button and is a polite status', () => {
    const onDismiss = vi.fn();
    render(<Toast message="א" onDismiss={onDismiss} />);
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    fireEvent.click(screen.getByRole('button', { name: 'סגירה' }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
