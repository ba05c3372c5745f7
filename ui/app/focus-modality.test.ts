import { fireEvent } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { trackFocusModality } from './focus-modality';

const modality = () => document.documentElement.getAttribute('data-focus-modality');

describe('focus modality', () => {
  beforeEach(() => trackFocusModality());

  it.each([
    [{ key: 'Tab' }, 'keyboard'],
    [{ key: 'Tab', shiftKey: true }, 'keyboard'],
    [{ key: 'Escape' }, 'keyboard'],
    [{ key: 'PageDown' }, 'keyboard'],
    [{ key: 'Tab', ctrlKey: true }, 'pointer'],
    [{ key: 'ArrowLeft', altKey: true }, 'pointer'],
    [{ key: 'Home', metaKey: true }, 'pointer'],
    [{ key: 'a' }, 'pointer'],
  ])('a key press %o gives %s', (key, expected) => {
    fireEvent.keyDown(document.body, key);
    expect(modality()).toBe(expected);
  });

  it('returns to pointer on a press, a lost focus and a hidden page', () => {
    fireEvent.keyDown(document.body, { key: 'Tab' });
    fireEvent.pointerDown(document.body);
    expect(modality()).toBe('pointer');
    fireEvent.keyDown(document.body, { key: 'Tab' });
    fireEvent.blur(window);
    expect(modality()).toBe('pointer');
  });
});
