// Copying a text to the clipboard, with the toast that tells how it went.
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';

export function copyText(text: string, showToast: ShowToast): void {
  navigator.clipboard.writeText(text).then(
    () => showToast(uiStrings.common.copied, 'success'),
    () => showToast(uiStrings.common.copyFailed, 'error'),
  );
}

/** Open points as the clipboard takes them: one "- " line each. */
export const bulletLines = (items: readonly string[]) => items.map((item) => `- ${item}`).join('\n');
