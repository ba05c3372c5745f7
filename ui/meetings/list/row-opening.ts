// A row opens on a click anywhere in it, except on its own controls and menus (the menus' clicks
// bubble to the row through the page's portal; dialogs keep theirs to themselves).
import type { KeyboardEvent, MouseEvent } from 'react';

const OWN_CONTROLS = 'button, a, input, textarea, select, [role="menu"], [role="menuitem"]';

export function rowClickOpens(event: MouseEvent<HTMLElement>): boolean {
  return !(event.target instanceof Element && event.target.closest(OWN_CONTROLS));
}

/** Keyboard props for a cell that opens its row, or none when the row cannot be opened. */
export function openingCell(open: (() => void) | null) {
  if (open === null) return {};
  return {
    tabIndex: 0,
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      open();
    },
  };
}
