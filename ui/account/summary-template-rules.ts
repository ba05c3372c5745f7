// The rules of the summary template's editor: the length it must have and the texts of its failures.
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { ApiError } from '../base/api/api-error';
import type { SummaryTemplate } from '../base/api/records';

const texts = uiStrings.settings.summaryTemplate;

export interface TemplateLimits {
  min_chars: number;
  max_chars: number;
}

/** The limits until the service has named its own. */
export const DEFAULT_TEMPLATE_LIMITS: TemplateLimits = { min_chars: 40, max_chars: 6_000 };

export function templateLimits(template: SummaryTemplate | undefined): TemplateLimits {
  return template ? { min_chars: template.min_chars, max_chars: template.max_chars } : DEFAULT_TEMPLATE_LIMITS;
}

/** The field error for a text that cannot be saved; the trimmed length counts. */
export function templateLengthError(text: string, limits: TemplateLimits): string | null {
  const length = text.trim().length;
  if (length < limits.min_chars) return texts.tooShort;
  if (length > limits.max_chars) return formatText(texts.tooLong, { max: limits.max_chars.toLocaleString('he-IL') });
  return null;
}

export function templateFileFailureText(error: unknown): string {
  switch (error instanceof ApiError ? error.code : '') {
    case 'unsupported_media':
      return texts.fileWrongType;
    case 'file_too_large':
      return texts.fileTooLarge;
    default:
      return texts.fileFailed;
  }
}
