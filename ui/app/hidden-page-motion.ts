// A page that nobody sees keeps no animation running: a running CSS animation keeps the web view
// drawing frames, and the widget's window, hidden while nothing records, shows a spinner then.
// The page's root is marked while it is hidden; the stylesheet pauses every animation under it.

export const HIDDEN_PAGE_ATTRIBUTE = 'data-page-hidden';

export function pauseMotionWhileHidden(): void {
  const mark = () => document.documentElement.toggleAttribute(HIDDEN_PAGE_ATTRIBUTE, document.visibilityState === 'hidden');
  mark();
  document.addEventListener('visibilitychange', mark);
}
