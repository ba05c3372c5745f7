import { CircleAlert, CircleCheck, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { uiStrings } from '../strings/ui-strings';

export type ToastTone = 'success' | 'error';

/** How a screen shows its one toast. */
export type ShowToast = (message: string, tone: ToastTone) => void;

export const TOAST_DURATION_MS: Record<ToastTone, number> = { success: 4000, error: 6000 };

/** A short message at the bottom of the window; it dismisses itself, and each screen shows at most one. */
export function Toast({ message, tone = 'success', onDismiss }: { message: string; tone?: ToastTone; onDismiss: () => void }) {
  const latestDismiss = useRef(onDismiss);
  latestDismiss.current = onDismiss;

  useEffect(() => {
    const timer = setTimeout(() => latestDismiss.current(), TOAST_DURATION_MS[tone]);
    return () => clearTimeout(timer);
  }, [message, tone]);

  const Icon = tone === 'success' ? CircleCheck : CircleAlert;
  return (
    <div className={`kit-toast kit-toast-${tone} animate-fade-in`} role="status" aria-live="polite">
      <Icon size={20} aria-hidden="true" />
      <span className="kit-toast-message">{message}</span>
      <button type="button" className="kit-toast-dismiss" aria-label={uiStrings.common.dismiss} onClick={onDismiss}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
