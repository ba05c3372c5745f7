// The meeting's speakers, each with its colour and a way to rename it.
import { useQueryClient } from '@tanstack/react-query';
import { Pencil } from 'lucide-react';
import { useState } from 'react';
import { Card } from '../../base/kit/card';
import { IconButton } from '../../base/kit/icon-button';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { Speaker } from '../../base/api/records';
import { SpeakerRenameDialog } from './speaker-rename-dialog';
import { shownSpeakerName, speakerColor } from './speakers';
import { refreshMeetingTexts } from './transcript-refresh';

const texts = uiStrings.transcript;

/**
 * Renames a speaker. A remote speaker's old name may also stand in the summaries, where it is
 * replaced as well; that second step is a courtesy, and its failure leaves the rename done.
 */
async function renameSpeaker(meetingId: string, speaker: Speaker, name: string): Promise<void> {
  await meetingsApi.updateSpeaker(meetingId, speaker.id, { display_name: name });
  const old = speaker.display_name.trim();
  if (speaker.role === 'remote' && old !== '' && old !== name.trim()) {
    await meetingsApi.applyWordFix(meetingId, { find: old, replace: name.trim(), scope: 'summaries' }).catch(() => undefined);
  }
}

export function SpeakersCard({ meetingId, speakers, profileName }: { meetingId: string; speakers: Speaker[]; profileName: string | null }) {
  const cache = useQueryClient();
  const [renaming, setRenaming] = useState<Speaker | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async (name: string) => {
    if (!renaming) return;
    setSaving(true);
    try {
      await renameSpeaker(meetingId, renaming, name);
      setRenaming(null);
      void refreshMeetingTexts(meetingId, cache);
    } catch {
      setError(texts.speakerNameSaveFailed);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card className="transcript-speakers">
      <h2 className="output-card-title">{texts.speakers}</h2>
      <ul>
        {speakers.map((speaker) => (
          <li key={speaker.id}>
            <span className="speaker-name">
              <span className="speaker-dot" data-color={speakerColor(speaker.color_token)} aria-hidden="true" />
              {shownSpeakerName(speaker, profileName)}
            </span>
            <IconButton
              label={texts.renameSpeaker}
              icon={<Pencil size={16} />}
              onClick={() => {
                setError(null);
                setRenaming(speaker);
              }}
            />
          </li>
        ))}
      </ul>
      <SpeakerRenameDialog
        open={renaming !== null}
        isLocal={renaming?.role === 'local'}
        initialName={renaming ? renaming.display_name || shownSpeakerName(renaming, profileName) : ''}
        saving={saving}
        error={error}
        onClose={() => setRenaming(null)}
        onClearError={() => setError(null)}
        onSave={(name) => void save(name)}
      />
    </Card>
  );
}
