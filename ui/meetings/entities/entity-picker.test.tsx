// The picker driven by the keyboard and the mouse, with the service's entity calls stubbed.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import { sampleEntity } from './sample-entity';
import { EntityPicker } from './entity-picker';

const entity = sampleEntity;
const CATALOG = [entity('dana', 'Dana Levi'), entity('acme', 'ACME', { type: 'company' })];

function renderPicker(initial = '', clearValueOnEdit = true) {
  const changes: string[] = [];
  function Host() {
    const [value, setValue] = useState(initial);
    return (
      <EntityPicker
        id="picker"
        entities={CATALOG}
        value={value}
        clearValueOnEdit={clearValueOnEdit}
        onChange={(next) => {
          changes.push(next);
          setValue(next);
        }}
      />
    );
  }
  render(
    <QueryClientProvider client={new QueryClient()}>
      <Host />
    </QueryClientProvider>,
  );
  return { changes, input: screen.getByRole('combobox') as HTMLInputElement };
}

beforeAll(() => {
  // jsdom lays nothing out, so it has nothing to scroll.
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => vi.restoreAllMocks());

describe('the entity picker', () => {
  it('picks with the arrow keys and Enter, and shows the picked name', async () => {
    const { changes, input } = renderPicker();
    await userEvent.click(input);
    await userEvent.keyboard('{ArrowDown}{ArrowDown}{Enter}');
    expect(changes).toEqual(['acme']);
    expect(input.value).toBe('ACME');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('editing away from the chosen name clears the choice', async () => {
    const { changes, input } = renderPicker('dana');
    expect(input.value).toBe('Dana Levi');
    await userEvent.type(input, 'x');
    expect(changes).toEqual(['']);
  });

  it('without clearing on edit the choice stays, and Escape puts its name back', async () => {
    const { changes, input } = renderPicker('dana', false);
    await userEvent.type(input, 'x');
    expect(changes).toEqual([]);
    await userEvent.keyboard('{Escape}');
    expect(input.value).toBe('Dana Levi');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('a failed creation keeps the typed text and says so; the next edit clears the message', async () => {
    vi.spyOn(meetingsApi, 'createEntity').mockRejectedValue(new ApiError('offline', 0, true));
    const { changes, input } = renderPicker();
    await userEvent.type(input, 'Ruth');
    await userEvent.click(screen.getByRole('option', { name: /Ruth/ }));
    await screen.findByText(uiStrings.recording.entityCreateFailed);
    expect(input.value).toBe('Ruth');
    expect(changes).toEqual([]);
    await userEvent.type(input, 'i');
    expect(screen.queryByText(uiStrings.recording.entityCreateFailed)).toBeNull();
  });

  it('picking "none" empties the input', async () => {
    const { changes, input } = renderPicker('acme');
    await userEvent.click(input);
    await userEvent.click(screen.getByRole('option', { name: uiStrings.recording.noEntity }));
    expect(changes).toEqual(['']);
    expect(input.value).toBe('');
  });
});
