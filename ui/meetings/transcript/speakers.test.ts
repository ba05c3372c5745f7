import { describe, expect, it } from 'vitest';
import { shownSpeakerName, speakerColor } from './speakers';

describe('speakers', () => {
  it.each([
    { why: 'a token the style sheet defines', token: 'speaker-8', expected: 'speaker-8' },
    { why: 'beyond the eight', token: 'speaker-9', expected: 'speaker-1' },
    { why: 'empty', token: '', expected: 'speaker-1' },
  ])('colour: $why', ({ token, expected }) => {
    expect(speakerColor(token)).toBe(expected);
  });

  it.each([
    { why: 'the local speaker with the default name is the user', role: 'local' as const, name: 'אני', profile: ' אליס ', expected: 'אליס' },
    { why: 'the local speaker with no name is the user', role: 'local' as const, name: '', profile: 'אליס', expected: 'אליס' },
    { why: 'a name the user gave the local speaker stays', role: 'local' as const, name: 'אליס כהן', profile: 'אליס', expected: 'אליס כהן' },
    { why: 'without a profile name the default stays', role: 'local' as const, name: 'אני', profile: '  ', expected: 'אני' },
    { why: 'a remote speaker keeps its name', role: 'remote' as const, name: 'אני', profile: 'אליס', expected: 'אני' },
  ])('name: $why', ({ role, name, profile, expected }) => {
    expect(shownSpeakerName({ role, display_name: name }, profile)).toBe(expected);
  });
});
