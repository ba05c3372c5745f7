// How a speaker is drawn: the colour of the dot before the name, and the name itself.
import { uiStrings } from '../../base/strings/ui-strings';
import type { Speaker } from '../../base/api/records';

const SPEAKER_COLORS = ['speaker-1', 'speaker-2', 'speaker-3', 'speaker-4', 'speaker-5', 'speaker-6', 'speaker-7', 'speaker-8'] as const;
export type SpeakerColor = (typeof SPEAKER_COLORS)[number];

/** The speaker's own colour token when the style sheet defines it, else the first colour. */
export function speakerColor(token: string): SpeakerColor {
  return (SPEAKER_COLORS as readonly string[]).includes(token) ? (token as SpeakerColor) : 'speaker-1';
}

/**
 * The name shown for a speaker. The local speaker still called by the default text (or by nothing)
 * is the signed-in user, so the profile's name stands in for it.
 */
export function shownSpeakerName(speaker: Pick<Speaker, 'role' | 'display_name'>, profileName: string | null | undefined): string {
  const profile = profileName?.trim() ?? '';
  const unnamed = speaker.display_name === '' || speaker.display_name === uiStrings.transcript.speakerLocal;
  return speaker.role === 'local' && profile !== '' && unnamed ? profile : speaker.display_name;
}
