// The display-name dialog's ways out, with the core's settings played by the fake shell.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, type MockInstance, vi } from 'vitest';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { uiStrings } from '../base/strings/ui-strings';
import type { Profile } from '../base/api/records';
import { authApi, authStore } from '../auth';
import { DisplayNamePrompt } from './display-name-prompt';

let updateProfile: MockInstance<typeof authApi.updateProfile>;

const texts = uiStrings.home;
let shell: FakeShell;
const doneWrites = () => shell.posted.filter(({ cmd, args }) => cmd === 'set_setting' && args.key === 'display_name_prompt_done');

function renderPrompt() {
  const onClose = vi.fn();
  render(<DisplayNamePrompt open onClose={onClose} />);
  return onClose;
}

describe('the display-name prompt', () => {
  beforeEach(() => {
    shell = installFakeShell();
    updateProfile = vi.spyOn(authApi, 'updateProfile').mockResolvedValue({} as Profile);
    authStore.setState({ refreshMe: async () => {} });
  });
  afterEach(() => {
    shell.uninstall();
    updateProfile.mockRestore();
  });

  it.each([
    ['the skip button', () => screen.getByRole('button', { name: texts.displayNameSkip }).click()],
    ['the close button', () => screen.getByRole('button', { name: uiStrings.a11y.closeDialog }).click()],
  ])('%s closes it for good on this computer', async (_why, leave) => {
    const onClose = renderPrompt();
    await act(async () => leave());
    expect(onClose).toHaveBeenCalledOnce();
    expect(doneWrites().map(({ args }) => args.value)).toEqual(['1']);
  });

  it('stays on Escape', () => {
    const onClose = renderPrompt();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('stays open with the failure shown when the name cannot be saved, and marks nothing done', async () => {
    updateProfile.mockRejectedValueOnce(new Error('offline'));
    const onClose = renderPrompt();
    fireEvent.change(screen.getByLabelText(texts.displayNameLabel), { target: { value: 'דנה' } });
    await act(async () => screen.getByRole('button', { name: texts.displayNameSave }).click());
    expect(updateProfile).toHaveBeenCalledWith({ display_name: 'דנה' });
    expect(screen.getByRole('alert').textContent).toContain(texts.marketingSaveFailed);
    expect(onClose).not.toHaveBeenCalled();
    expect(doneWrites()).toEqual([]);
  });
});
