import { Ellipsis } from 'lucide-react';
import { type MouseEvent, type ReactNode, useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { uiStrings } from '../strings/ui-strings';
import { classNames } from './class-names';
import { useEscapeLayer } from './escape-layers';
import { IconButton } from './icon-button';

export interface ActionsMenuItem {
  label: ReactNode;
  action: () => void;
  disabled?: boolean;
  destructive?: boolean;
  separatorBefore?: boolean;
}

const GAP_BELOW_TRIGGER = 4;

export function ActionsMenu({ label = uiStrings.common.actions, items }: { label?: string; items: ActionsMenuItem[] }) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number }>({ top: 0, left: 0 });
  const trigger = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();

  // The list's end edge (its left, right to left) lines up with the trigger's.
  const place = useCallback(() => {
    const box = trigger.current?.getBoundingClientRect();
    if (box) setPosition({ top: box.bottom + GAP_BELOW_TRIGGER, left: box.left });
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEscapeLayer(open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: globalThis.MouseEvent) => {
      const target = event.target as Node;
      if (!trigger.current?.contains(target) && !list.current?.contains(target)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  const choose = (event: MouseEvent, item: ActionsMenuItem) => {
    event.stopPropagation();
    if (item.disabled) return;
    setOpen(false);
    item.action();
  };

  return (
    <div ref={trigger} className="kit-menu-trigger">
      <IconButton
        label={label}
        icon={<Ellipsis size={20} />}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={(event) => {
          event.stopPropagation();
          setOpen((was) => !was);
        }}
      />
      {open &&
        createPortal(
          <div
            ref={list}
            id={listId}
            role="menu"
            dir="rtl"
            className="kit-menu kit-menu-floating animate-fade-in"
            style={{ top: position.top, left: position.left }}
          >
            {items.map((item, index) => (
              <div key={index} role="none">
                {item.separatorBefore && <div className="kit-menu-separator" role="separator" />}
                <button
                  type="button"
                  role="menuitem"
                  disabled={item.disabled}
                  className={classNames('kit-menu-item', item.destructive && 'kit-menu-item-destructive')}
                  onClick={(event) => choose(event, item)}
                >
                  {item.label}
                </button>
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
