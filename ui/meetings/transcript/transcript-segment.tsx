// One segment of the transcript: who spoke and when, the text or its editor, and the offer that
// follows a correction.
import { Pencil } from 'lucide-react';
import { memo, type ReactNode } from 'react';
import { Button } from '../../base/kit/button';
import { IconButton } from '../../base/kit/icon-button';
import { TextArea } from '../../base/kit/text-area';
import { formatOffset } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { TranscriptSegment } from '../../base/api/records';
import type { SegmentHighlight } from './segment-highlight';
import type { SpeakerColor } from './speakers';

const texts = uiStrings.transcript;

export interface SegmentEditor {
  text: string;
  saving: boolean;
  failed: boolean;
}

export interface SegmentActions {
  seek(seconds: number): void;
  edit(segment: TranscriptSegment): void;
  changeDraft(text: string): void;
  save(): void;
  cancel(): void;
  register(segmentId: string, element: HTMLElement | null): void;
}

export interface TranscriptSegmentItemProps {
  segment: TranscriptSegment;
  speaker: { name: string; color: SpeakerColor } | null;
  highlight: SegmentHighlight | null;
  /** Only the segment under correction has one. */
  editor: SegmentEditor | null;
  offer: ReactNode;
  actions: SegmentActions;
}

export const TranscriptSegmentItem = memo(function TranscriptSegmentItem({ segment, speaker, highlight, editor, offer, actions }: TranscriptSegmentItemProps) {
  const offset = formatOffset(segment.start_ms);
  const seek = () => actions.seek(segment.start_ms / 1000);
  return (
    <li ref={(element) => actions.register(segment.id, element)} className="transcript-segment" data-highlight={highlight ?? undefined} data-segment-id={segment.id}>
      <div className="transcript-segment-meta">
        {speaker ? (
          <span className="speaker-name">
            <span className="speaker-dot" data-color={speaker.color} aria-hidden="true" />
            {speaker.name}
          </span>
        ) : (
          <span className="speaker-name">-</span>
        )}
        <button type="button" className="transcript-time ltr-num" dir="ltr" title={texts.playFromHere} aria-label={`${texts.playFromHere} ${offset}`} onClick={seek}>
          {offset}
        </button>
        {segment.is_user_edited && <span className="output-mark">{texts.editedBadge}</span>}
        {!editor && <IconButton className="transcript-edit" label={uiStrings.common.edit} icon={<Pencil size={16} />} onClick={() => actions.edit(segment)} />}
      </div>
      {editor ? (
        <div className="transcript-editor">
          <TextArea rows={3} autoFocus aria-label={texts.editSegment} value={editor.text} onChange={(event) => actions.changeDraft(event.target.value)} />
          <div className="transcript-editor-actions">
            <Button label={uiStrings.common.save} loading={editor.saving} onClick={actions.save} />
            <Button variant="secondary" label={uiStrings.common.cancel} disabled={editor.saving} onClick={actions.cancel} />
          </div>
          {editor.failed && (
            <p className="transcript-editor-failed" role="alert">
              {texts.segmentSaveFailed}
            </p>
          )}
        </div>
      ) : (
        <>
          <p className="transcript-text" onClick={seek}>
            {segment.text}
          </p>
          {offer}
        </>
      )}
    </li>
  );
});
