import { X } from 'lucide-react';
import { type MouseEvent, type ReactNode, useEffect, useId, useLayoutEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { uiStrings } from '../strings/ui-strings';
import { useEscapeLayer } from './escape-layers';
import { classNames } from './class-names';
import { IconButton } from './icon-button';

export interface ModalProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  body?: ReactNode;
  footer?: ReactNode;
  closeOnEscape?: boolean;
  /** A press on the darkened backdrop outside the panel closes the dialog. */
  closeOnOverlayPress?: boolean;
  /** Disables the close button (Escape still closes, unless `closeOnEscape` is false). */
  closeDisabled?: boolean;
  /** The panel's greatest width in pixels. */
  width?: number;
  titleCentered?: boolean;
  titleLeading?: ReactNode;
  titleAbove?: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])';

/** The one dialog form of the interface. */
export function Modal({
  open,
  title,
  onClose,
  body,
  footer,
  closeOnEscape = true,
  closeOnOverlayPress = false,
  closeDisabled = false,
  width = 520,
  titleCentered = true,
  titleLeading,
  titleAbove,
}: ModalProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  // The latest callbacks, read when a key is pressed rather than when the listener was added.
  const latest = useRef({ onClose, closeOnEscape });
  latest.current = { onClose, closeOnEscape };
  const onOverlayPress = (event: MouseEvent) => {
    if (closeOnOverlayPress && event.target === event.currentTarget) onClose();
  };
  // A dialog is drawn through a portal, so React would still hand its clicks, the backdrop's
  // included, to whatever holds it in the page: a table row would open under its own dialog.
  const keepClickInside = (event: MouseEvent) => event.stopPropagation();
  const isTop = useEscapeLayer(open, () => {
    if (latest.current.closeOnEscape) latest.current.onClose();
  });

  // The opener is taken while the opening renders: by the time effects run, a child with autoFocus
  // has already moved the focus into the panel.
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  wasOpen.current = open;

  useLayoutEffect(() => {
    if (!open) return;
    const previous = opener.current;
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus();
    return () => previous?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || panel.current == null || !isTop()) return;
      const focusable = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (first == null || last == null) return;
      if (event.shiftKey && (document.activeElement === first || document.activeElement === panel.current)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className="kit-modal-overlay" dir="rtl" data-no-drag="" onMouseDown={onOverlayPress} onClick={keepClickInside}>
      <div
        ref={panel}
        className="kit-modal animate-fade-in"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        style={{ maxWidth: width }}
      >
        <IconButton className="kit-modal-close" label={uiStrings.a11y.closeDialog} icon={<X size={20} />} disabled={closeDisabled} onClick={onClose} />
        {titleAbove && <div className="kit-modal-title-above">{titleAbove}</div>}
        <h2 id={titleId} className={classNames('kit-modal-title', titleCentered && 'kit-modal-title-centered')}>
          {titleLeading}
          {title}
        </h2>
        {body && <div className="kit-modal-body">{body}</div>}
        {footer && <div className="kit-modal-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
