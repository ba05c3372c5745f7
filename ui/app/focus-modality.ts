// Whether the user moves through the page with the keyboard; focus rings show only then.

const NAVIGATION_KEYS = new Set([
  'Tab',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'Escape',
]);

let tracking = false;

function setModality(modality: 'pointer' | 'keyboard'): void {
  const root = document.documentElement;
  if (root.getAttribute('data-focus-modality') !== modality) root.setAttribute('data-focus-modality', modality);
}

export function trackFocusModality(): void {
  setModality('pointer');
  if (tracking) return;
  tracking = true;
  document.addEventListener(
    'keydown',
    (event) => {
      if (!event.altKey && !event.metaKey && !event.ctrlKey && NAVIGATION_KEYS.has(event.key)) setModality('keyboard');
    },
    true,
  );
  document.addEventListener('pointerdown', () => setModality('pointer'), true);
  window.addEventListener('blur', () => setModality('pointer'));
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) setModality('pointer');
  });
}
