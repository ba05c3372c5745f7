// The main window's word to the shell that its first screen is up: the screen the user waits for
// after the loading state (sign-in, email verification, home, an error screen). The shell starts
// the hidden windows' pages once that screen has been painted, so that they do not take the
// processor from the page the user waits for. The other windows' pages never mark.
import { useEffect } from 'react';

/** The attribute on the document's root element that the shell watches for. */
export const FIRST_SCREEN_ATTRIBUTE = 'data-first-screen';

function markFirstScreen(): void {
  document.documentElement.setAttribute(FIRST_SCREEN_ATTRIBUTE, '');
}

/** Rendered with a screen: marks the document once the screen has been committed. */
export function FirstScreenMark(): null {
  useEffect(markFirstScreen, []);
  return null;
}
