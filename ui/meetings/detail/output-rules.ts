// When the follow-up message can be rewritten after the user's summary template.
import type { MeetingOutput, OutputType, SummaryTemplate } from '../../base/api/records';

const TEMPLATE_MARKER = '+template:';

/** The template an output was written after: the text after the last marker of its generation version. */
export function templateFingerprintOf(generationVersion: string | null | undefined): string | null {
  const at = generationVersion?.lastIndexOf(TEMPLATE_MARKER) ?? -1;
  if (at < 0) return null;
  const fingerprint = generationVersion!.slice(at + TEMPLATE_MARKER.length).trim();
  return fingerprint === '' ? null : fingerprint;
}

const TEMPLATE_OUTPUT: OutputType = 'follow_up_message';

/** The follow-up message can be rewritten after a template it was not written after, or after the user edited it. */
export function offersTemplate(output: MeetingOutput, template: Pick<SummaryTemplate, 'has_template' | 'fingerprint'> | undefined): boolean {
  if (output.output_type !== TEMPLATE_OUTPUT || !template?.has_template) return false;
  return templateFingerprintOf(output.generation_version) !== template.fingerprint || output.is_user_edited;
}
