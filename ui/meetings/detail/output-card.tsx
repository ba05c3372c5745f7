// One summary output: its title and marks, copy, edit, and the regenerate and template actions.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Copy } from 'lucide-react';
import { useState } from 'react';
import { ActionsMenu, type ActionsMenuItem } from '../../base/kit/actions-menu';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { IconButton } from '../../base/kit/icon-button';
import { TextArea } from '../../base/kit/text-area';
import type { ShowToast } from '../../base/kit/toast';
import { lookupByCode } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { MeetingOutput, RegenerateVariant } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';
import { copyText } from './copy-text';
import { templateFingerprintOf } from './output-rules';
import { SummaryText } from './summary-text';

const texts = uiStrings.outputs;

export const outputTitle = (type: string) => lookupByCode(uiStrings.outputs, type) ?? type;

/** Three grey lines where an output's text is being written. */
export function OutputSkeleton({ label }: { label?: string }) {
  return (
    <div className="output-skeleton" role={label ? 'status' : undefined} aria-label={label}>
      <span />
      <span />
      <span />
    </div>
  );
}

export interface OutputCardProps {
  meetingId: string;
  output: MeetingOutput;
  /** The template action is offered for this output. */
  templateOffered: boolean;
  editing: boolean;
  onEdit(editing: boolean): void;
  showToast: ShowToast;
}

const VARIANTS: Array<{ variant: RegenerateVariant; label: string }> = [
  { variant: 'same', label: texts.regenerate },
  { variant: 'shorter', label: texts.shorter },
  { variant: 'longer', label: texts.longer },
];

export function OutputCard({ meetingId, output, templateOffered, editing, onEdit, showToast }: OutputCardProps) {
  const cache = useQueryClient();
  const [draft, setDraft] = useState(output.content_markdown);
  const refresh = () => cache.invalidateQueries({ queryKey: meetingKeys.outputs(meetingId) });
  const failed = (message: string) => () => showToast(message, 'error');
  const save = useMutation({
    mutationFn: (markdown: string) => meetingsApi.updateOutput(meetingId, output.id, markdown),
    onSuccess: () => {
      onEdit(false);
      return refresh();
    },
    onError: failed(texts.saveFailed),
  });
  const regenerate = useMutation({
    mutationFn: (variant: RegenerateVariant) => meetingsApi.regenerateOutput(meetingId, output.output_type, variant),
    onSuccess: refresh,
    onError: failed(texts.failed),
  });
  const applyTemplate = useMutation({
    mutationFn: () => meetingsApi.applySummaryTemplate(meetingId),
    onSuccess: refresh,
    onError: failed(texts.applyTemplateFailed),
  });
  const busy = regenerate.isPending || applyTemplate.isPending;
  const title = outputTitle(output.output_type);

  const items: ActionsMenuItem[] = VARIANTS.map(({ variant, label }) => ({ label, disabled: busy, action: () => regenerate.mutate(variant) }));
  if (templateOffered) {
    items.unshift({ label: texts.applyTemplate, disabled: busy, action: () => applyTemplate.mutate() });
    items[1]!.separatorBefore = true;
  }

  let body;
  if (busy) body = <OutputSkeleton label={applyTemplate.isPending ? texts.applyingTemplate : texts.regenerating} />;
  else if (editing) {
    body = <TextArea rows={10} aria-label={title} autoFocus value={draft} onChange={(event) => setDraft(event.target.value)} />;
  } else body = <SummaryText text={output.content_markdown} />;

  return (
    <Card className="output-card">
      <header className="output-card-header">
        <h2 className="output-card-title">
          {title}
          {output.output_type === 'follow_up_message' && templateFingerprintOf(output.generation_version) && (
            <span className="output-mark">{texts.byTemplate}</span>
          )}
          {output.status === 'stale' && <span className="output-mark output-mark-warning">{texts.stale}</span>}
          {output.is_user_edited && <span className="output-mark">{texts.edited}</span>}
        </h2>
        <div className="output-card-actions">
          {editing ? (
            <>
              <Button label={texts.saveEdit} loading={save.isPending} onClick={() => save.mutate(draft)} />
              <Button variant="secondary" label={texts.cancelEdit} onClick={() => onEdit(false)} />
            </>
          ) : (
            <>
              <IconButton label={uiStrings.common.copy} icon={<Copy size={18} />} onClick={() => copyText(output.content_markdown, showToast)} />
              <Button
                variant="text"
                label={uiStrings.common.edit}
                disabled={busy}
                onClick={() => {
                  setDraft(output.content_markdown);
                  onEdit(true);
                }}
              />
              <ActionsMenu items={items} />
            </>
          )}
        </div>
      </header>
      {body}
    </Card>
  );
}
