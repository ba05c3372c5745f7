// Escape closes one thing: the dialog or menu opened last. Each open layer registers here, and a
// single listener hands the key to the topmost alone.
import { useEffect, useRef } from 'react';

type Layer = { current: () => void };

const layers: Layer[] = [];

function onKey(event: KeyboardEvent) {
  // A field that used the key itself (closing its own list) has marked it so.
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  layers.at(-1)?.current();
}

/**
 * While `open`, Escape calls `onEscape` if this is the layer opened last among those still open.
 * Gives whether it is that layer now, for keys such as Tab that belong to it alone.
 */
export function useEscapeLayer(open: boolean, onEscape: () => void): () => boolean {
  const layer = useRef(onEscape);
  layer.current = onEscape;
  useEffect(() => {
    if (!open) return;
    if (layers.length === 0) document.addEventListener('keydown', onKey);
    layers.push(layer);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (layers.length === 0) document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return () => layers.at(-1) === layer;
}
