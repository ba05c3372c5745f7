// The more-actions button of a running recording and its one-item menu (discard). Escape or a press
// outside closes it and gives the focus back to the button.
import { Ellipsis, Trash2 } from 'lucide-react';
import { useId, useRef } from 'react';
import { useDismiss } from '../base/kit/use-dismiss';
import { uiStrings } from '../base/strings/ui-strings';

export interface RecordingMenuProps {
  open: boolean;
  disabled?: boolean;
  /** Where the menu opens, seen from the button. */
  placement: 'above' | 'below';
  onToggle(): void;
  onClose(): void;
  onDiscard(): void;
}

export function RecordingMenu({ open, disabled = false, placement, onToggle, onClose, onDiscard }: RecordingMenuProps) {
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();
  useDismiss(open, [button, menu], () => {
    onClose();
    button.current?.focus();
  });

  return (
    <div className="recording-menu" data-no-drag="">
      <button
        ref={button}
        type="button"
        className="kit-icon-button kit-icon-button-neutral recording-menu-button"
        aria-label={uiStrings.recording.moreActions}
        title={uiStrings.recording.moreActions}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        disabled={disabled}
        onClick={onToggle}
      >
        <Ellipsis size={18} />
      </button>
      {open && (
        <div ref={menu} id={menuId} role="menu" className={`kit-menu kit-menu-${placement} recording-menu-list`} data-no-drag="">
          <button type="button" role="menuitem" className="kit-menu-item kit-menu-item-destructive recording-menu-item" onClick={onDiscard}>
            <Trash2 size={16} aria-hidden="true" />
            <span>{uiStrings.recording.discardRecording}</span>
          </button>
        </div>
      )}
    </div>
  );
}
