// Closing a popup the way users expect: a press outside it, or Escape.
import { type RefObject, useEffect, useRef } from 'react';
import { useEscapeLayer } from './escape-layers';

/** While `open`, a mouse press outside every element of `inside`, or Escape when it is the topmost layer, calls `dismiss`. */
export function useDismiss(open: boolean, inside: ReadonlyArray<RefObject<HTMLElement | null>>, dismiss: (reason: 'outside' | 'escape') => void) {
  const latest = useRef({ inside, dismiss });
  latest.current = { inside, dismiss };
  useEscapeLayer(open, () => latest.current.dismiss('escape'));
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!latest.current.inside.some((element) => element.current?.contains(target))) latest.current.dismiss('outside');
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [open]);
}
