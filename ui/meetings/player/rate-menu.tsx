// The player's speed: a button showing the rate and a menu of the rates, the current one marked.
import { Check } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { useDismiss } from '../../base/kit/use-dismiss';
import { uiStrings } from '../../base/strings/ui-strings';
import { PLAYBACK_RATES } from './playback-source';

export function RateMenu({ rate, onChoose }: { rate: number; onChoose(rate: number): void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useDismiss(open, [box], () => setOpen(false));

  return (
    <div ref={box} className="rate-menu">
      <button
        type="button"
        className="rate-menu-button"
        aria-label={uiStrings.player.speed}
        title={uiStrings.player.speed}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
      >
        {`${rate}x`}
      </button>
      {open && (
        <div id={menuId} role="menu" aria-label={uiStrings.player.speed} className="kit-menu kit-menu-above rate-menu-list animate-fade-in">
          {PLAYBACK_RATES.map((choice) => (
            <button
              key={choice}
              type="button"
              role="menuitemradio"
              aria-checked={choice === rate}
              className="kit-menu-item rate-menu-item"
              onClick={() => {
                onChoose(choice);
                setOpen(false);
              }}
            >
              <span>{`${choice}x`}</span>
              {choice === rate && <Check size={16} aria-hidden="true" />}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
