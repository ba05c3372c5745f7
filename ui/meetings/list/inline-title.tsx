// The title cell's own editor: the pencil turns the title into an input; Enter or leaving it saves,
// Escape puts the old title back.
import { Pencil } from 'lucide-react';
import { type KeyboardEvent, useRef, useState } from 'react';
import { IconButton } from '../../base/kit/icon-button';
import { uiStrings } from '../../base/strings/ui-strings';
import { MAX_TITLE_CHARS, titleToSave } from './rename-meeting';

const widthInCharacters = (text: string) => Math.min(Math.max(text.length, 6) + 3, 80);

export interface InlineTitleProps {
  title: string;
  /** The row of the live recording cannot be renamed. */
  disabled: boolean;
  onSave(title: string): Promise<void>;
}

export function InlineTitle({ title, disabled, onSave }: InlineTitleProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState<string | null>(null);
  // Escape and Enter end the edit before the input's blur arrives; the blur must not act again.
  const ended = useRef(false);

  const open = () => {
    ended.current = false;
    setDraft(title);
  };
  const finish = (save: boolean) => {
    if (ended.current || draft === null) return;
    ended.current = true;
    const wanted = save ? titleToSave(draft, title) : null;
    setDraft(null);
    if (wanted === null) return;
    setSaving(wanted);
    void onSave(wanted).finally(() => setSaving(null));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finish(true);
    else if (event.key === 'Escape') finish(false);
  };

  if (draft !== null) {
    return (
      <input
        autoFocus
        onFocus={(event) => event.currentTarget.select()}
        className="kit-input inline-title-input"
        aria-label={uiStrings.meetingDetail.editTitleAria}
        value={draft}
        maxLength={MAX_TITLE_CHARS}
        style={{ width: `${widthInCharacters(draft)}ch` }}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => finish(true)}
      />
    );
  }
  return (
    <span className="inline-title">
      <span className="inline-title-text">{saving ?? (title || uiStrings.meetings.untitled)}</span>
      <IconButton
        className="inline-title-edit"
        label={uiStrings.meetingDetail.editTitleAria}
        icon={<Pencil size={16} />}
        disabled={disabled}
        onClick={open}
      />
    </span>
  );
}
