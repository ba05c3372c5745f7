// Closing a popup the way users expect: a press outside it, or Escape.
import { type RefObject, useEffect, useRef } from 'react';

/** While `open`, a mouse press outside every element of `inside`, or Escape, calls `dismiss`. */
export function useDismiss(open: boolean, inside: ReadonlyArray<RefObject<HTMLElement | null>>, dismiss: (reason: 'outside' | 'escape') => void) {
  const latest = useRef({ inside, dismiss });
  latest.current = { inside, dismiss };
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!latest.current.inside.some((element) => element.current?.contains(target))) latest.current.dismiss('outside');
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latest.current.dismiss('escape');
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
}
